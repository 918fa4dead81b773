#include "comms/dropfiles.h"

#include <cstdint>
#include <string>

#include "common/dostext.h"
#include "common/strings.h"
#include "comms/startup.h"
#include "platform/files.h"

namespace comms {

using common::Text;
using common::UpperCase;

namespace {

// One drop file: the name it is looked up by, the name the messages show, and the wording of its
// read-error message, which differs from file to file.
struct DropFileName {
  const char* LookupName;
  const char* ShownName;
  const char* ReadError;  // "<ReadError><P><ShownName><ReadErrorEnd>"
  const char* ReadErrorEnd;
};

constexpr DropFileName DOOR_SYS{"door.sys", "DOOR.SYS", "\xfe ERROR: Could not read from file: ", ""};
constexpr DropFileName PCBOARD_SYS{"pcboard.sys", "PCBOARD.SYS", "\xfe ERROR reading from file: ", "!"};
constexpr DropFileName USERS{"USERS", "USERS", "\xfe ERROR reading from file: ", "!"};
constexpr DropFileName SFDOORS_DAT{"sfdoors.dat", "SFDOORS.DAT", "\xfe ERROR reading from file: ", "!"};
constexpr DropFileName DORINFO1_DEF{"dorinfo1.def", "DORINFO1.DEF", "\xfe ERROR reading from file: ", ""};
constexpr DropFileName CALLINFO_BBS{"callinfo.bbs", "CALLINFO.BBS", "\xfe ERROR reading from file: ", "!"};
constexpr DropFileName TRIBBS_SYS{"tribbs.sys", "TRIBBS.SYS", "\xfe ERROR reading from file: ", "!"};
constexpr DropFileName DOOR32_SYS{"door32.sys", "DOOR32.SYS", "\xfe ERROR reading from file: ", "!"};
constexpr DropFileName CHAIN_TXT{"CHAIN.TXT", "CHAIN.TXT", "\xfe ERROR reading from file: ", "!"};

Text Path(const char* name) { return CallerInfo.DropPath + name; }

// A drop-file directory written as a path of this machine ("/srv/bbs/drop/node1", "drop/node1"),
// not as a DOS one: it has a "/", no "\" of its own and no drive.
bool HostStyleDropPath() {
  std::string_view dir = CallerInfo.DropPath.view();
  if (!dir.empty() && dir.back() == '\\') dir.remove_suffix(1);
  bool drive = dir.size() >= 2 && dir[1] == ':';
  return !drive && dir.find('/') != std::string_view::npos && dir.find('\\') == std::string_view::npos;
}

}  // namespace

Text DropFilePathShown(const Text& path) {
  return HostStyleDropPath() ? Text(platform::HostPath(path.view())) : path;
}

namespace {

// A DOS directory is shown as the BBS wrote it, upper-cased; one written for this machine as the
// path the door looked at (upper-casing it, or adding a "\", would name a file that is not there).
Text ShownPath(const DropFileName& f) {
  if (HostStyleDropPath()) return DropFilePathShown(Path(f.ShownName));
  return UpperCase(CallerInfo.DropPath) + f.ShownName;
}

// "Not found" is said of a file that is not there; one that is there but may not be read is
// named with what was refused, or the sysop looks for a file that is plainly in place.
void RequireExists(const DropFileName& f) {
  if (FileExists(Path(f.LookupName))) return;
  std::string refused = platform::LastFileRefusalText();
  if (refused.empty()) StartupFail("\xfe ERROR: " + ShownPath(f) + " not found!", EXIT_NO_INPUT);
  StartupFail("\xfe ERROR: " + ShownPath(f) + " cannot be opened: " + Text(refused) + "!", EXIT_NO_INPUT);
}

[[noreturn]] void FailOpening(const DropFileName& f) {
  std::string refused = platform::LastFileRefusalText();
  if (refused.empty()) StartupFail("\xfe ERROR opening file:  " + ShownPath(f) + "!", EXIT_NO_INPUT);
  StartupFail("\xfe ERROR opening file:  " + ShownPath(f) + ": " + Text(refused) + "!", EXIT_NO_INPUT);
}

[[noreturn]] void FailReading(const DropFileName& f) {
  StartupFail(f.ReadError + ShownPath(f) + f.ReadErrorEnd, EXIT_BAD_DATA);
}

// Thrown by a field read that fails; the frame turns it into the file's read-error message.
struct ReadFailed {};

// The fields of a text drop file, in file order. Every field ends its line.
class Fields {
 public:
  // Linux BBS tools write their drop files with LF alone; read as one line, DOOR.SYS would give
  // no minutes and the caller would be logged off at once.
  explicit Fields(std::string bytes) : in_(std::move(bytes), common::LineEnds::CrOrLf) {}

  bool OnlyBlanksLeft() const { return in_.OnlyBlanksLeft(); }
  Text Line() { return in_.ReadLine(); }
  void Skip(int lines) {
    for (int i = 0; i < lines; ++i) in_.SkipLine();
  }
  std::int32_t Number() {
    std::int32_t value = 0;
    if (!in_.ReadNumber(value)) throw ReadFailed{};
    return value;
  }
  // 16-bit fields keep the low 16 bits of the number read.
  std::int16_t Number16() { return static_cast<std::int16_t>(Number()); }

 private:
  common::DosTextReader in_;
};

// The 4th byte of a "COMn" line as a whole number. A line too short to have one names no port.
std::int16_t PortFromLine(const Text& line) {
  if (line.size() < 4) return 0;
  return static_cast<std::int16_t>(common::WholeNumber(line.view().substr(3, 1)));
}

// The frame every text reader shares: the file must exist and open, the fields are read in order,
// and a failed read is reported once the file is done with.
template <class ReadFields>
void ReadTextDropFile(const DropFileName& f, ReadFields readFields) {
  RequireExists(f);
  std::string bytes;
  // The whole file is read at the open, so any failure there is reported as one to open it.
  if (platform::FileReadAll(Path(f.LookupName), bytes, nullptr, DROP_FILE_READ_MAX) != platform::DOS_OK)
    FailOpening(f);
  Fields fields(std::move(bytes));
  bool failed = false;
  try {
    readFields(fields);
  } catch (const ReadFailed&) {
    failed = true;
  }
  if (failed) FailReading(f);
}

std::uint16_t Word(const std::uint8_t* rec, int at) {
  return static_cast<std::uint16_t>(rec[at] | (rec[at + 1] << 8));
}

Text TrimmedField(const std::uint8_t* rec, int at, int size) {
  Text t(std::string_view(reinterpret_cast<const char*>(rec) + at, static_cast<std::size_t>(size)));
  common::TrimSpaces(t);
  return t;
}

}  // namespace

// True only for a non-empty name of a file that opens for reading (a directory does not).
bool FileExists(const Text& name) { return !name.empty() && platform::FileCanOpen(name); }

// CallerInfo from DOOR.SYS lines 1-38, or the DOOR.SYS message and the end of the program.
void ReadDoorSys() {
  ReadTextDropFile(DOOR_SYS, [](Fields& in) {
    CallerInfo.ComPort = PortFromLine(in.Line());  // 1
    if (CallerInfo.ComPort != 0) {
      CallerInfo.BaudRate = in.Number();  // 2
    } else {
      in.Skip(1);
      CallerInfo.BaudRate = 0;
    }
    in.Skip(1);                                                       // 3
    CallerInfo.NodeNumber = static_cast<std::uint16_t>(in.Number());  // 4
    in.Skip(5);                                                       // 5-9
    CallerInfo.UserName = in.Line();                                  // 10
    CallerInfo.City = in.Line();                                      // 11
    CallerInfo.PhoneNumber = in.Line();                               // 12
    in.Skip(2);                                                       // 13-14
    CallerInfo.SecurityLevel = in.Number16();                         // 15
    in.Skip(3);                                                       // 16-18
    CallerInfo.TimeAllowed = in.Number16();                           // 19
    CallerInfo.AnsiGraphics = in.Line() == "GR";                      // 20
    in.Skip(15);                                                      // 21-35
    CallerInfo.Alias = in.Line();                                     // 36
    in.Skip(1);                                                       // 37
    if (in.Line() == "Y") CallerInfo.ErrorCorrected = true;           // 38
  });
}

// CallerInfo from DORINFO1.DEF lines 1-12, or its message and the end of the program. Hosts
// that run many nodes from one directory number the file by node (DORINFO3.DEF for node 3): that
// name is read when DORINFO1.DEF is not there at all.
void ReadDorinfoDef() {
  DropFileName file = DORINFO1_DEF;
  std::string lookup, shown;
  std::int32_t node = common::WholeNumber(ParamStr(3));
  if (node > 1 && !FileExists(Path(DORINFO1_DEF.LookupName)) && platform::LastFileRefusalText().empty()) {
    lookup = "dorinfo" + std::to_string(node) + ".def";
    shown = "DORINFO" + std::to_string(node) + ".DEF";
    // One that is there but may not be read is named as well, with why.
    if (FileExists(Path(lookup.c_str())) || !platform::LastFileRefusalText().empty()) {
      file.LookupName = lookup.c_str();
      file.ShownName = shown.c_str();
    }
  }
  ReadTextDropFile(file, [](Fields& in) {
    in.Skip(3);                                    // 1-3
    CallerInfo.ComPort = PortFromLine(in.Line());  // 4
    CallerInfo.BaudRate = in.Number();             // 5: "2400 BAUD,N,8,1"
    in.Skip(1);                                    // 6
    Text first = in.Line();                        // 7
    Text last = in.Line();                         // 8
    CallerInfo.UserName = first + " " + last;
    CallerInfo.Alias = CallerInfo.UserName;
    CallerInfo.City = in.Line();                 // 9
    CallerInfo.AnsiGraphics = in.Line() == "1";  // 10
    CallerInfo.SecurityLevel = in.Number16();    // 11
    CallerInfo.TimeAllowed = in.Number16();      // 12
  });
}

// CallerInfo from CALLINFO.BBS lines 1-35, or its message and the end of the program.
void ReadCallinfoBbs() {
  ReadTextDropFile(CALLINFO_BBS, [](Fields& in) {
    CallerInfo.UserName = in.Line();  // 1
    CallerInfo.Alias = CallerInfo.UserName;
    switch (common::WholeNumber(in.Line())) {  // 2: a speed code
      case 0:
        CallerInfo.BaudRate = 2400;
        break;
      case 1:
        CallerInfo.BaudRate = 300;
        break;
      case 2:
        CallerInfo.BaudRate = 1200;
        break;
      case 3:
        CallerInfo.BaudRate = 9600;
        break;
      case 4:
        CallerInfo.BaudRate = 19200;
        break;
      case 5:
        CallerInfo.BaudRate = 0;
        break;
      default:
        break;
    }
    CallerInfo.City = in.Line();                                             // 3
    CallerInfo.SecurityLevel = in.Number16();                                // 4
    CallerInfo.TimeAllowed = in.Number16();                                  // 5
    CallerInfo.AnsiGraphics = in.Line() == "COLOR";                          // 6
    in.Skip(10);                                                             // 7-16
    CallerInfo.PhoneNumber = in.Line();                                      // 17
    in.Skip(11);                                                             // 18-28
    CallerInfo.ComPort = PortFromLine(in.Line());                            // 29
    in.Skip(3);                                                              // 30-32
    if (in.Line() != "Normal Connection") CallerInfo.ErrorCorrected = true;  // 33
    in.Skip(1);                                                              // 34
    CallerInfo.NodeNumber = static_cast<std::uint16_t>(in.Number());         // 35
  });
}

// CallerInfo from SFDOORS.DAT lines 1-24, or its message and the end of the program.
void ReadSfdoorsDat() {
  ReadTextDropFile(SFDOORS_DAT, [](Fields& in) {
    in.Skip(1);                       // 1
    CallerInfo.UserName = in.Line();  // 2
    CallerInfo.Alias = CallerInfo.UserName;
    in.Skip(2);                                                       // 3-4
    CallerInfo.BaudRate = in.Number();                                // 5
    CallerInfo.ComPort = in.Number16();                               // 6
    CallerInfo.TimeAllowed = in.Number16();                           // 7
    in.Skip(2);                                                       // 8-9
    CallerInfo.AnsiGraphics = in.Line() == "TRUE";                    // 10
    CallerInfo.SecurityLevel = in.Number16();                         // 11
    in.Skip(9);                                                       // 12-20
    if (in.Line() == "TRUE") CallerInfo.ErrorCorrected = true;        // 21
    in.Skip(2);                                                       // 22-23
    CallerInfo.NodeNumber = static_cast<std::uint16_t>(in.Number());  // 24
  });
}

// CallerInfo from TRIBBS.SYS lines 1-19, or its message and the end of the program.
void ReadTribbsSys() {
  ReadTextDropFile(TRIBBS_SYS, [](Fields& in) {
    in.Skip(1);                                                       // 1
    CallerInfo.UserName = in.Line();                                  // 2
    in.Skip(1);                                                       // 3
    CallerInfo.SecurityLevel = in.Number16();                         // 4
    in.Skip(1);                                                       // 5
    CallerInfo.AnsiGraphics = in.Line() == "Y";                       // 6
    CallerInfo.TimeAllowed = in.Number16();                           // 7
    in.Skip(3);                                                       // 8-10
    CallerInfo.NodeNumber = static_cast<std::uint16_t>(in.Number());  // 11
    CallerInfo.ComPort = in.Number16();                               // 12
    CallerInfo.BaudRate = in.Number();                                // 13
    in.Skip(2);                                                       // 14-15
    if (in.Line() == "Y") CallerInfo.ErrorCorrected = true;           // 16
    in.Skip(2);                                                       // 17-18
    CallerInfo.Alias = in.Line();                                     // 19
  });
}

// CallerInfo from CHAIN.TXT lines 1-21, or its message and the end of the program.
void ReadChainTxt() {
  ReadTextDropFile(CHAIN_TXT, [](Fields& in) {
    in.Skip(1);                                                            // 1
    CallerInfo.Alias = in.Line();                                          // 2
    CallerInfo.UserName = in.Line();                                       // 3
    in.Skip(7);                                                            // 4-10
    CallerInfo.SecurityLevel = in.Number16();                              // 11
    in.Skip(2);                                                            // 12-13
    CallerInfo.AnsiGraphics = in.Line() == "1";                            // 14
    in.Skip(1);                                                            // 15
    CallerInfo.TimeAllowed = static_cast<std::int16_t>(in.Number() / 60);  // 16: seconds left
    in.Skip(3);                                                            // 17-19
    CallerInfo.BaudRate = in.Number();                                     // 20
    CallerInfo.ComPort = in.Number16();                                    // 21
  });
}

// CallerInfo from DOOR32.SYS lines 1-11, or its message and the end of the program.
void ReadDoor32Sys() {
  ReadTextDropFile(DOOR32_SYS, [](Fields& in) {
    // A file that ends early reads its missing numbers as 0, but one with nothing in it at all
    // (0 bytes, or a Ctrl-Z first) would be a local call with no minutes: a BBS that failed to
    // write it, not a call.
    if (in.OnlyBlanksLeft()) throw ReadFailed{};
    std::int32_t commType = in.Number();  // 1: 0 local, 1 serial, 2 telnet
    std::int32_t handle = in.Number();    // 2
    std::int32_t speed = in.Number();     // 3
    if (commType < 0 || commType > 2) throw ReadFailed{};
    // A remote call needs a descriptor, unless the command line gives the line (--stdio,
    // --connect): Linux hosts that hand the caller over that way write -1, having none to give.
    // Which descriptor, and whether it can be used, is checked when the line is taken.
    bool lineGiven = DoorOptions.Stdio || !DoorOptions.Connect.empty();
    if (commType != 0 && handle < 0 && !lineGiven) throw ReadFailed{};
    in.Skip(1);                                  // 4: the BBS's name
    std::int32_t record = in.Number();           // 5: the caller's USERS.DAT record
    CallerInfo.UserName = in.Line();             // 6: real name
    CallerInfo.Alias = in.Line();                // 7: alias
    CallerInfo.SecurityLevel = in.Number16();    // 8
    CallerInfo.TimeAllowed = in.Number16();      // 9: minutes left
    CallerInfo.AnsiGraphics = in.Number() >= 1;  // 10: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 MaxGfx
    CallerInfo.NodeNumber = static_cast<std::uint16_t>(in.Number());  // 11
    CallerInfo.UserRecord = record;
    CallerInfo.UserRecordGiven = true;
    if (commType == 0) {
      CallerInfo.ComPort = 0;
      CallerInfo.BaudRate = 0;
    } else {
      CallerInfo.LineHandle = handle < 0 ? -1 : handle;
      CallerInfo.LineTelnet = commType == 2;
      CallerInfo.BaudRate = speed;
    }
  });
}

// CallerInfo from PCBOARD.SYS and the caller's USERS record, or the message of the file that
// failed and the end of the program.
void ReadPcboardSys() {
  constexpr std::size_t PCB_RECORD = 128, USERS_RECORD = 400;
  RequireExists(PCBOARD_SYS);
  RequireExists(USERS);

  std::uint8_t pcb[PCB_RECORD];
  {
    platform::RecordFile file;
    if (file.Open(Path("pcboard.sys"), PCB_RECORD, false) != platform::DOS_OK) FailOpening(PCBOARD_SYS);
    int err = file.Read(0, pcb);
    file.Close();
    if (err != platform::DOS_OK) FailReading(PCBOARD_SYS);
  }

  std::uint8_t user[USERS_RECORD];
  {
    platform::RecordFile file;
    if (file.Open(Path("users"), USERS_RECORD, false) != platform::DOS_OK) FailOpening(USERS);
    std::uint16_t r = Word(pcb, 23);  // counts from 1
    int err = r == 0 || r > 32768 ? platform::DOS_DISK_READ_PAST_END : file.Read(r - 1L, user);
    file.Close();
    if (err != platform::DOS_OK) FailReading(USERS);
  }

  CallerInfo.ErrorCorrected = pcb[10] == '1';
  CallerInfo.AnsiGraphics = pcb[11] == 'Y';
  CallerInfo.BaudRate = common::WholeNumber(TrimmedField(pcb, 18, 5));  // "Local" gives 0
  CallerInfo.UserName = TrimmedField(pcb, 84, 25);
  CallerInfo.Alias = CallerInfo.UserName;
  CallerInfo.TimeAllowed = static_cast<std::int16_t>(Word(pcb, 109));
  CallerInfo.NodeNumber = pcb[111];
  CallerInfo.ComPort = static_cast<std::int16_t>(pcb[125] - 48);
  CallerInfo.City = TrimmedField(user, 25, 24);
  CallerInfo.PhoneNumber = TrimmedField(user, 61, 13);
  CallerInfo.SecurityLevel = user[107];
}

namespace {

constexpr DropFileKind DROP_FILE_KINDS[] = {
    {"GAP", {DOOR_SYS.LookupName}, ReadDoorSys},
    {"PCB", {PCBOARD_SYS.LookupName, USERS.LookupName}, ReadPcboardSys},
    {"SF", {SFDOORS_DAT.LookupName}, ReadSfdoorsDat},
    {"RBBS", {DORINFO1_DEF.LookupName}, ReadDorinfoDef},
    {"WC", {CALLINFO_BBS.LookupName}, ReadCallinfoBbs},
    {"TRIBBS", {TRIBBS_SYS.LookupName}, ReadTribbsSys},
    {"WWIV", {CHAIN_TXT.LookupName}, ReadChainTxt},
    {"DOOR32", {DOOR32_SYS.LookupName}, ReadDoor32Sys},
};

}  // namespace

std::span<const DropFileKind> DropFileKinds() { return DROP_FILE_KINDS; }

const DropFileKind* DropFileKindOf(std::string_view upperType) {
  for (const DropFileKind& kind : DROP_FILE_KINDS)
    if (upperType == kind.BbsType) return &kind;
  return nullptr;
}

}  // namespace comms
