// The configuration file, then the drop file its BBS type names or the local logon.
#include "common/dostext.h"
#include "common/strings.h"
#include "comms/dropfiles.h"
#include "comms/keys.h"
#include "comms/startup.h"
#include "comms/startup_internal.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace comms {

using common::DecimalText;
using common::UpperCase;
using startup_detail::OpenConsole;

namespace {

constexpr char BACKSPACE = 8, ENTER = 13, DEL = 127;

// The name typed at the local console, with echo on the plain output. A keyboard that can never
// give the name ends the start-up instead of waiting for ever.
Text ReadLocalName() {
  Text name;
  for (;;) {
    int key = LocalWaitKey();
    if (key < 0) {
      platform::PlainWrite("\r\n");
      StartupFail("\xfe ERROR: No local keyboard input, cannot read the name for the local logon!",
                  EXIT_NO_LINE);
    }
    if (key == 0) {  // an extended key: its scan code follows and means nothing here
      LocalWaitKey();
      continue;
    }
    if (key == ENTER) {
      platform::PlainWrite("\r\n");
      return name;
    }
    if (key == BACKSPACE || key == DEL) {
      if (!name.empty()) {
        name.pop_back();
        platform::PlainWrite("\b \b");
      }
      continue;
    }
    if (key < 0x20 || name.size() >= common::TEXT_MAX) continue;
    char c = static_cast<char>(key);
    name.push_back(c);
    platform::PlainWrite(std::string_view(&c, 1));
  }
}

void LocalLogon() {
  platform::PlainWriteLn("\xfe Local Logon");
  do {
    platform::PlainWrite("\xfe Please enter your name: ");
    CallerInfo.UserName = ReadLocalName();
  } while (CallerInfo.UserName.empty());
}

}  // namespace

// The configuration file read and one drop file or the local logon done; or the program ends.
void ReadDoorConfig(ConsoleOpenerFn openConsole) {
  if (ParamCount() < 1)
    StartupFail("\xfe ERROR: Config file name not specified on command line!", EXIT_USAGE);
  Text configName = ParamStr(1);

  // Opening and reading are told apart as the messages do: a file that opens but cannot be read
  // is an error in the configuration file.
  std::string bytes;
  bool opened = false;
  if (configName.empty() ||
      platform::FileReadAll(configName, bytes, &opened, CONFIG_READ_MAX) != platform::DOS_OK) {
    // A file that is there but may not be read says so, not only "unable to open".
    std::string refused = configName.empty() ? std::string() : platform::LastFileRefusalText();
    StartupFail(opened ? "\xfe Error in configuration file '" + configName + "'!"
                : refused.empty()
                    ? "\xfe ERROR: Unable to open file '" + configName + "'!"
                    : "\xfe ERROR: Unable to open file '" + configName + "': " + Text(refused) + "!",
                opened ? EXIT_BAD_DATA : EXIT_NO_INPUT);
  }

  // A configuration written on Linux ends its lines with LF alone.
  common::DosTextReader config(std::move(bytes), common::LineEnds::CrOrLf);
  Text bbsType = config.ReadLine();
  CallerInfo.DropPath = config.ReadLine();
  config.ReadLine();
  config.ReadLine();
  std::int32_t locked = 0;
  if (!config.ReadNumber(locked))
    StartupFail("\xfe Error in configuration file '" + configName + "'!", EXIT_BAD_DATA);
  CallerInfo.LockedSpeed = locked;

  if (ParamCount() >= 2 && UpperCase(ParamStr(2)) == "/L") {
    OpenConsole(openConsole);
    LocalLogon();
    return;
  }

  if (CallerInfo.DropPath.empty() || CallerInfo.DropPath.back() != '\\') CallerInfo.DropPath += '\\';

  Text key = UpperCase(bbsType);
  const DropFileKind* kind = DropFileKindOf(key.view());
  if (!kind) StartupFail("\xfe Error in configuration--invalid BBS type '" + key + "'!", EXIT_BAD_DATA);
  kind->Read();
  OpenConsole(openConsole);

  if (CallerInfo.LockedSpeed != 0)
    platform::PlainWriteLn(Text("\xfe Serial port locked at: ") + DecimalText(CallerInfo.LockedSpeed));
}

}  // namespace comms
