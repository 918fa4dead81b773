// The door's command line: the options that come first, then the parameters.
#include <string>
#include <vector>

#include "comms/startup.h"
#include "comms/startup_internal.h"

namespace comms {

namespace {

std::vector<std::string> Params;

}  // namespace

void startup_detail::ParamsReset() { Params.clear(); }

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
  Params.clear();
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.compare(0, 2, "--") != 0) break;
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--help") {
      DoorOptions.Help = true;
    } else if (a == "--version") {
      DoorOptions.Version = true;
    } else if (a == "--stdio") {
      DoorOptions.Stdio = true;
    } else if (a == "--telnet") {
      DoorOptions.Telnet = true;
    } else if (a == "--raw") {
      DoorOptions.Raw = true;
    } else if (a.compare(0, 10, "--connect=") == 0 && a.size() > 10) {
      DoorOptions.Connect = a.substr(10);
    } else if (a == "--connect" && i + 1 < args.size()) {
      DoorOptions.Connect = args[++i];
    } else if (a.compare(0, 10, "--console=") == 0 && a.size() > 10) {
      DoorOptions.Console = a.substr(10);
    } else if (a == "--console" && i + 1 < args.size()) {
      DoorOptions.Console = args[++i];
    } else if (a.compare(0, 10, "--charset=") == 0 && a.size() > 10) {
      DoorOptions.Charset = a.substr(10);
    } else if (a == "--charset" && i + 1 < args.size()) {
      DoorOptions.Charset = args[++i];
    } else if (a.compare(0, 11, "--renegade=") == 0 && a.size() > 11) {
      DoorOptions.Renegade = a.substr(11);
    } else if (a == "--renegade" && i + 1 < args.size()) {
      DoorOptions.Renegade = args[++i];
    } else if (a.compare(0, 6, "--log=") == 0 && a.size() > 6) {
      DoorOptions.Log = a.substr(6);
    } else if (a == "--log" && i + 1 < args.size()) {
      DoorOptions.Log = args[++i];
    } else if (a == "--paint") {
      DoorOptions.Paint = true;
    } else if (DoorOptions.Error.empty()) {
      DoorOptions.Error = a;
    }
  }
  Params.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
}

// How many parameters the program has.
int ParamCount() { return static_cast<int>(Params.size()); }

// Parameter i (from 1), cut to 255 bytes; empty when there is none.
Text ParamStr(int i) {
  if (i < 1 || i > ParamCount()) return Text();
  return Text(Params[static_cast<std::size_t>(i - 1)]);
}

}  // namespace comms
