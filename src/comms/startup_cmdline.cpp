// The door's command line: the options that come first, then the parameters.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "comms/startup.h"
#include "comms/startup_internal.h"

namespace comms {

namespace {

// The command line's parameters, the options taken out.
struct CommandLineRecord {
  std::vector<std::string> Params;
};
CommandLineRecord CommandLine;

using R = DoorOptionsRecord;

// One option: its name, what the usage text shows after it (the value's name, or the parameters a
// switch changes the meaning of), where its value goes or what it switches on, and its text in the
// usage (lines joined by '\n'). A value comes as "--name=value" or as the next word.
struct DoorOption {
  std::string_view Name;
  std::string_view Shown;
  std::string R::*Value;
  bool R::*Switch;
  std::string_view Usage;
};

constexpr DoorOption Valued(std::string_view name, std::string_view valueName, std::string R::*value,
                            std::string_view usage) {
  return {name, valueName, value, nullptr, usage};
}
constexpr DoorOption Switch(std::string_view name, bool R::*on, std::string_view usage,
                            std::string_view shown = {}) {
  return {name, shown, nullptr, on, usage};
}

// In the order of the usage text.
constexpr DoorOption DOOR_OPTIONS[] = {
    Switch("--stdio", &R::Stdio,
           "the caller is on standard input and output: a terminal the BBS made, or a\n"
           "socket from inetd or a systemd socket unit (then telnet is spoken,\n"
           "unless --raw)"),
    Valued("--connect", "HOST:PORT", &R::Connect,
           "connect to a host that listens for the door (HOST an IPv4 address,\n"
           "[IPv6] or localhost) and take the connection as the caller's line (raw)"),
    Switch("--telnet", &R::Telnet,
           "speak telnet on the caller's line (when it is no socket, or --connect's)"),
    Switch("--raw", &R::Raw,
           "speak no telnet on a socket: a plain byte stream, as from a host that\n"
           "relays SSH or websocket callers over a socket pair"),
    Valued("--console", "TTY", &R::Console,
           "show the sysop's view on terminal TTY (with --stdio it is off otherwise)"),
    Valued("--charset", "SET", &R::Charset,
           "the caller's character set: bytes (the BBS's bytes as they are; cp437 is\n"
           "the same), utf8 (each byte as the character a BBS terminal draws for it in\n"
           "the code page, typed characters back to its bytes) or auto (the default\n"
           "on telnet and handed-over lines: the terminal is asked where one UTF-8\n"
           "character put the cursor, and that answer or a BBS terminal type,\n"
           "whichever comes first, decides; none in a second: bytes); bytes is the\n"
           "default on a COM port without --telnet"),
    Valued("--codepage", "N", &R::CodePage,
           "the code page the BBS's art and texts are in: 437 (the default), 850\n"
           "(Western Europe) or 866 (Cyrillic); the sysop's screen shows it too"),
    Valued("--renegade", "LAYOUT", &R::Renegade,
           "the layout of Renegade's USERS.DAT and MULTNODE.DAT, for a board whose\n"
           "files do not tell it: before-04-05-96, y2ka2 (04-05-96 to Y2Ka2), 1.10, or\n"
           "1.19 to 1.40 (any of them, e.g. 1.25); auto (the default) finds it from\n"
           "RENEGADE.DAT or the files' sizes. Files that do not fit are not written"),
    Valued("--log", "FILE", &R::Log,
           "append the call's line (node, line, terminal, character set) and every\n"
           "start-up or run-time error to FILE, each with the date and time"),
    Switch("--help", &R::Help, "show this text and end"),
    Switch("--version", &R::Version, "show the version and end"),
    Switch("--paint", &R::Paint,
           "paint the menu's first screen without a call and write it on\n"
           "stdout as 4000 bytes of PC video memory (what glimset --preview shows)",
           "LAYOUT [NODE]"),
};

// Option args[i] into DoorOptions (i moved past a value given as the next word); false when it is
// not one the door knows, or its value is missing.
bool TakeOption(const std::vector<std::string>& args, std::size_t& i) {
  const std::string& a = args[i];
  const std::size_t equals = a.find('=');
  const std::string_view name = std::string_view(a).substr(0, equals);
  for (const DoorOption& o : DOOR_OPTIONS) {
    if (name != o.Name) continue;
    if (o.Switch) {
      if (equals != std::string::npos) return false;
      DoorOptions.*o.Switch = true;
    } else if (equals != std::string::npos) {
      if (equals + 1 == a.size()) return false;
      DoorOptions.*o.Value = a.substr(equals + 1);
    } else {
      if (i + 1 >= args.size()) return false;
      DoorOptions.*o.Value = args[++i];
    }
    return true;
  }
  return false;
}

}  // namespace

void startup_detail::ParamsReset() { CommandLine.Params.clear(); }

// The program's own arguments, without its name.
void SetCommandLine(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  SetCommandLine(args);
}

// Only words that begin with "--" are options, and only before the first parameter: "/L" and an
// IRQ such as "-1" stay parameters, as the BBS passes them.
void SetCommandLine(const std::vector<std::string>& args) {
  DoorOptions = DoorOptionsRecord{};
  CommandLine.Params.clear();
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.compare(0, 2, "--") != 0) break;
    if (a == "--") {
      ++i;
      break;
    }
    if (!TakeOption(args, i) && DoorOptions.Error.empty()) DoorOptions.Error = a;
  }
  CommandLine.Params.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
}

// The options' part of the usage text: each name (and what follows it) in a column of its own,
// its text beside it, the text's further lines under the first.
std::string DoorOptionsUsage() {
  constexpr std::size_t TEXT_COLUMN = 19;
  std::string out;
  for (const DoorOption& o : DOOR_OPTIONS) {
    std::string label = "  " + std::string(o.Name);
    if (!o.Shown.empty()) label += " " + std::string(o.Shown);
    label.resize(std::max(TEXT_COLUMN, label.size() + 2), ' ');
    out += label;
    for (char c : o.Usage) {
      out += c;
      if (c == '\n') out.append(TEXT_COLUMN, ' ');
    }
    out += '\n';
  }
  return out;
}

// How many parameters the program has.
int ParamCount() { return static_cast<int>(CommandLine.Params.size()); }

// Parameter i (from 1), cut to 255 bytes; empty when there is none.
Text ParamStr(int i) {
  if (i < 1 || i > ParamCount()) return Text();
  return Text(CommandLine.Params[static_cast<std::size_t>(i - 1)]);
}

}  // namespace comms
