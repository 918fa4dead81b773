// The seven drop-file readers: every field they fill, the conversions that trip callers up, and
// their messages byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "common/errors.h"
#include "common/strings.h"
#include "comms/dropfiles.h"
#include "comms/startup.h"
#include "platform/screen.h"
#include "support/pty.h"

namespace {

using comms::CallerInfo;
using Lines = std::map<int, std::string>;

// A text drop file of count lines; lines not given are filler that is not a number, so a reader
// that takes a number from the wrong line fails.
std::string TextFile(int count, const Lines& lines) {
  std::string out;
  for (int n = 1; n <= count; ++n) {
    // The lookup uses find because the map is const, and because a line that is not given must
    // become filler such as "x9" rather than an empty line, which the DOOR.SYS reader treats
    // differently when it expects a number.
    auto it = lines.find(n);
    out += (it != lines.end() ? it->second : "x" + std::to_string(n)) + "\r\n";
  }
  return out;
}

// Changes to a base file: the base lines with some replaced (an empty map = the base itself).
Lines With(Lines base, const Lines& changes) {
  // base is a copy, so the shared constants stay as they are for the other cases. A number the
  // base does not have is added, which is how a case turns a filler line into a real one.
  for (const auto& [n, s] : changes) base[n] = s;
  return base;
}

const Lines DOOR_SYS = {{1, "COM2:"},       {2, "14400"},        {3, "38400"},     {4, "3"},
                        {10, "JOHN SMITH"}, {11, "SPRINGFIELD"}, {12, "555-1234"}, {15, "50"},
                        {19, "45"},         {20, "GR"},          {36, "Johnny"},   {38, "Y"}};
const Lines DORINFO1_DEF = {
    {4, "COM1"}, {5, "2400 BAUD,N,8,1"}, {7, "JOHN"}, {8, "SMITH"}, {9, "SPRINGFIELD"}, {10, "1"}, {11, "20"},
    {12, "15"}};
const Lines CALLINFO_BBS = {{1, "JOHN SMITH"}, {2, "3"},     {3, "SPRINGFIELD"}, {4, "30"},
                            {5, "25"},         {6, "COLOR"}, {17, "555-1234"},   {29, "COM3"},
                            {33, "MNP/V42"},   {35, "4"}};
// There is no city, phone or alias in this table, so the first two are expected empty and the
// alias equal to the user name. Both flags need the exact spelling "TRUE"; a case below shows that
// "True" does not count.
const Lines SFDOORS_DAT = {{2, "JOHN SMITH"}, {5, "9600"}, {6, "2"},     {7, "40"},
                           {10, "TRUE"},      {11, "70"},  {21, "TRUE"}, {24, "5"}};
const Lines TRIBBS_SYS = {{2, "JOHN SMITH"}, {4, "80"},     {6, "Y"},  {7, "35"},     {11, "6"},
                          {12, "4"},         {13, "28800"}, {16, "Y"}, {19, "Johnny"}};
const Lines CHAIN_TXT = {{2, "Johnny"}, {3, "JOHN SMITH"}, {11, "90"}, {14, "1"},
                         {16, "3599"},  {20, "1200"},      {21, "1"}};

// What a reader is expected to leave in CallerInfo.
struct Expected {
  // The initial values are what a field should hold when a file says nothing about it, such as 60
  // minutes and node 1. Cases without names for the fields rely on this order of members, so a new
  // member belongs at the end.
  const char* userName = "";
  const char* city = "";
  const char* phone = "";
  bool ansi = true;
  int security = 0;
  int baud = 0;
  int time = 60;
  const char* alias = "";
  bool errorCorrected = false;
  int node = 1;
  int port = 0;
};

// Uses EXPECT and not ASSERT, so one run reports every field that differs. A failure points at a
// line in here; the test name or the SCOPED_TRACE of the caller tells which case it was.
void ExpectCaller(const Expected& e) {
  EXPECT_EQ(CallerInfo.UserName, e.userName);
  EXPECT_EQ(CallerInfo.City, e.city);
  EXPECT_EQ(CallerInfo.PhoneNumber, e.phone);
  EXPECT_EQ(CallerInfo.AnsiGraphics, e.ansi);
  EXPECT_EQ(CallerInfo.SecurityLevel, e.security);
  EXPECT_EQ(CallerInfo.BaudRate, e.baud);
  EXPECT_EQ(CallerInfo.TimeAllowed, e.time);
  EXPECT_EQ(CallerInfo.Alias, e.alias);
  EXPECT_EQ(CallerInfo.ErrorCorrected, e.errorCorrected);
  EXPECT_EQ(CallerInfo.NodeNumber, e.node);
  EXPECT_EQ(CallerInfo.ComPort, e.port);
}

// PCBOARD.SYS: 128 bytes with the used positions filled in.
std::string PcboardSys(std::uint16_t userRecord, const char* speed = " 9600", char comDigit = '1') {
  // The dots fill the positions not set below, so a reader that looks at a wrong offset gets a
  // character that is neither a digit nor a space.
  std::string r(128, '.');
  r[9] = '-';
  r[10] = '1';
  r[11] = 'Y';
  // speed must be exactly five characters long. A shorter or longer one would change the length of
  // the record and move all the positions set after it, hence the padding in "9600 " and "  300".
  r.replace(18, 5, speed);
  // The record number is stored low byte first: 2 becomes the bytes 2 and 0.
  r[23] = static_cast<char>(userRecord & 0xFF);
  r[24] = static_cast<char>(userRecord >> 8);
  // Two spaces, ten letters and 13 spaces fill the 25 bytes of the field exactly. The spaces on
  // both sides check that the reader trims the name at both ends.
  r.replace(84, 25, std::string("  JOHN SMITH") + std::string(13, ' '));
  // 1 * 256 + 44 = 300. A value above 255 is used so that a reader taking just one of the two
  // bytes gets a wrong time.
  r[109] = 44;  // 300 minutes, little-endian
  r[110] = 1;
  r[111] = 7;
  r[125] = comDigit;
  return r;
}

// USERS: records of 400 bytes, record i holding city "CITY<i>", phone "555-000<i>" and security
// 10 * (i + 1), so a reader on the wrong record shows.
std::string Users(int records) {
  std::string out;
  for (int i = 0; i < records; ++i) {
    // Bytes outside the three fields are '#', so a field read from a wrong offset or with a wrong
    // length shows up in the text.
    std::string r(400, '#');
    std::string city = "CITY" + std::to_string(i);
    // The name is padded with spaces to the full 24 bytes, since replace with a shorter string
    // would shrink the record and move the phone and security positions as well as the records
    // behind it.
    r.replace(25, 24, city + std::string(24 - city.size(), ' '));
    std::string phone = " 555-000" + std::to_string(i);
    r.replace(61, 13, phone + std::string(13 - phone.size(), ' '));
    // One byte holds the security level, so the value must stay small; the three records the tests
    // use at most give 10, 20 and 30.
    r[107] = static_cast<char>(10 * (i + 1));
    out += r;
  }
  return out;
}

// Gives each test its own directory and a fresh caller state. The readers take no arguments: they
// find their file through CallerInfo.DropPath and leave their result in the global CallerInfo, so
// anything not reset would leak from one test into the next.
class DropFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before DropPath is set, so that it cannot undo the path. Tests that loop
    // over cases repeat these two steps in the same order for each case.
    comms::StartupReset();
    platform::ScreenReset();
    // The path ends in a DOS backslash although the directory is a Linux one. The readers have to
    // turn it into a path that opens, and their messages are expected to show "/" instead.
    CallerInfo.DropPath = tree.Path + "\\";
  }

  // Runs a reader as start-up does; -1 when it returned, else the exit code. The plain output is
  // kept in Out.
  int Run(void (*reader)()) {
    // Capturing takes over the process's standard error until GetCapturedStderr is called, so the
    // two calls must stay paired around the reader.
    testing::internal::CaptureStderr();
    int code = -1;
    // A reader that gives up throws ProgramExit with the exit code, which lets the test process go
    // on. The code starts as -1 so that a normal return can be told from an exit.
    try {
      reader();
    } catch (const common::ProgramExit& e) {
      code = e.Code;
    }
    Out = testing::internal::GetCapturedStderr();
    return code;
  }

  // DropPath is a directory of this machine: a message names the file as the door looked for it.
  std::string P() { return tree.Path + "/"; }

  // GoogleTest builds a new fixture object for each test, so tests do not see each other's files.
  // Cases looped over inside one test do share this tree and write over the same file.
  support::TempTree tree;
  std::string Out;
};

// One file and the result expected from it. The name becomes part of the test's name, so it has to
// be unique and made of letters and digits; lines is the number of lines written, whatever content
// holds beyond that.
struct TextCase {
  const char* name;
  void (*reader)();
  const char* file;
  int lines;
  Lines content;
  Expected expected;
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it a failing case
// would be shown as a dump of the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextReaders : public DropFiles, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextReaders, FillCallerInfo) {
  const TextCase& c = GetParam();
  // File names appear in upper and lower case among the cases, so the readers must find their file
  // whichever way it is spelled.
  tree.Write(c.file, TextFile(c.lines, c.content));
  // ASSERT stops here when the reader gave up, since comparing a half-filled CallerInfo would only
  // add noise. Out is already set when it is streamed, because Run has returned by then.
  ASSERT_EQ(Run(c.reader), -1) << Out;
  EXPECT_EQ(Out, "");
  ExpectCaller(c.expected);
}

// The same files as a Linux tool writes them, each line ended by LF alone, read the same.
TEST_P(TextReaders, FillCallerInfoFromLinuxLineEnds) {
  const TextCase& c = GetParam();
  std::string bytes = TextFile(c.lines, c.content), lf;
  // Dropping the CR from the same bytes, instead of building a second file, keeps the two tests on
  // identical content.
  for (char ch : bytes)
    if (ch != '\r') lf += ch;
  tree.Write(c.file, lf);
  ASSERT_EQ(Run(c.reader), -1) << Out;
  EXPECT_EQ(Out, "");
  ExpectCaller(c.expected);
}

// Derives an expectation from another one: e is a copy, the change is applied to it, and the
// original remains usable for the next case. A case then shows just the fields in which it
// differs.
template <class Change>
Expected Changed(Expected e, Change change) {
  change(e);
  return e;
}

const Expected DOOR_SYS_CALLER = {"JOHN SMITH", "SPRINGFIELD", "555-1234", true, 50, 14400,
                                  45,           "Johnny",      true,       3,    2};

INSTANTIATE_TEST_SUITE_P(
    Formats, TextReaders,
    ::testing::Values(
        TextCase{"DoorSys", comms::ReadDoorSys, "DOOR.SYS", 40, DOOR_SYS, DOOR_SYS_CALLER},
        TextCase{"DorinfoDef",
                 comms::ReadDorinfoDef,
                 "DORINFO1.DEF",
                 12,
                 DORINFO1_DEF,
                 {"JOHN SMITH", "SPRINGFIELD", "", true, 20, 2400, 15, "JOHN SMITH", false, 1, 1}},
        TextCase{"CallinfoBbs",
                 comms::ReadCallinfoBbs,
                 "callinfo.bbs",
                 35,
                 CALLINFO_BBS,
                 {"JOHN SMITH", "SPRINGFIELD", "555-1234", true, 30, 9600, 25, "JOHN SMITH", true, 4, 3}},
        TextCase{"SfdoorsDat",
                 comms::ReadSfdoorsDat,
                 "SFDOORS.DAT",
                 24,
                 SFDOORS_DAT,
                 {"JOHN SMITH", "", "", true, 70, 9600, 40, "JOHN SMITH", true, 5, 2}},
        TextCase{"TribbsSys",
                 comms::ReadTribbsSys,
                 "TRIBBS.SYS",
                 19,
                 TRIBBS_SYS,
                 {"JOHN SMITH", "", "", true, 80, 28800, 35, "Johnny", true, 6, 4}},
        TextCase{"ChainTxt",
                 comms::ReadChainTxt,
                 "chain.txt",
                 21,
                 CHAIN_TXT,
                 {"JOHN SMITH", "", "", true, 90, 1200, 59, "Johnny", false, 1, 1}},

        // DOOR.SYS: COM0 is a local call whatever line 2 holds; the node is still read.
        TextCase{"DoorSysCom0", comms::ReadDoorSys, "door.sys", 38,
                 With(DOOR_SYS, {{1, "COM0:"}, {2, "N/A"}}),
                 Changed(DOOR_SYS_CALLER,
                         [](Expected& e) {
                           e.baud = 0;
                           e.port = 0;
                         })},
        TextCase{"DoorSysShortPortLine", comms::ReadDoorSys, "door.sys", 38,
                 With(DOOR_SYS, {{1, "CO"}, {2, "N/A"}}),
                 Changed(DOOR_SYS_CALLER,
                         [](Expected& e) {
                           // "CO" is too short to hold a port digit. It counts as port 0, and so
                           // as a local call, instead of failing.
                           e.baud = 0;
                           e.port = 0;
                         })},
        TextCase{"DoorSysNg", comms::ReadDoorSys, "door.sys", 38, With(DOOR_SYS, {{20, "NG"}, {38, "N"}}),
                 Changed(DOOR_SYS_CALLER,
                         [](Expected& e) {
                           e.ansi = false;
                           e.errorCorrected = false;
                         })},
        TextCase{"DoorSysLowerGr", comms::ReadDoorSys, "door.sys", 38,
                 With(DOOR_SYS, {{20, "gr"}, {38, "y"}}),
                 Changed(DOOR_SYS_CALLER,
                         [](Expected& e) {
                           // The comparison is case-sensitive for both flags: "gr" is not "GR" and
                           // "y" is not "Y", so each reads as off.
                           e.ansi = false;
                           e.errorCorrected = false;
                         })},
        // An empty line where a number is expected: the number comes from the next line and
        // every later field is one line further down.
        TextCase{"DoorSysEmptyNumberLineShifts", comms::ReadDoorSys, "door.sys", 39,
                 With(DOOR_SYS, {{4, ""},
                                 {5, "7"},
                                 {11, "JOHN SMITH"},
                                 {12, "SPRINGFIELD"},
                                 {13, "555-1234"},
                                 {16, "50"},
                                 {20, "45"},
                                 {21, "GR"},
                                 {37, "Johnny"},
                                 {38, "x"},
                                 {39, "Y"}}),
                 Changed(DOOR_SYS_CALLER, [](Expected& e) { e.node = 7; })},
        // Numbers are stored in 16 bits.
        TextCase{"DoorSysSixteenBits", comms::ReadDoorSys, "door.sys", 38,
                 With(DOOR_SYS, {{15, "65586"}, {19, "-1"}}),
                 Changed(DOOR_SYS_CALLER,
                         [](Expected& e) {
                           // 65586 - 65536 = 50, so the value wraps to the usual security level
                           // without an error. The time is signed, which is why "-1" stays -1 and
                           // does not become 65535.
                           e.security = 50;
                           e.time = -1;
                         })},

        TextCase{"DorinfoLocalNoAnsi",
                 comms::ReadDorinfoDef,
                 "dorinfo1.def",
                 12,
                 With(DORINFO1_DEF, {{4, "COM0"}, {5, "0 BAUD,N,8,1"}, {10, "2"}}),
                 {"JOHN SMITH", "SPRINGFIELD", "", false, 20, 0, 15, "JOHN SMITH", false, 1, 0}},

        TextCase{"CallinfoCode5IsLocal",
                 comms::ReadCallinfoBbs,
                 "callinfo.bbs",
                 35,
                 With(CALLINFO_BBS, {{2, "5"}, {33, "Normal Connection"}}),
                 {"JOHN SMITH", "SPRINGFIELD", "555-1234", true, 30, 0, 25, "JOHN SMITH", false, 4, 3}},
        TextCase{"CallinfoCode7LeavesSpeed",
                 comms::ReadCallinfoBbs,
                 "callinfo.bbs",
                 35,
                 With(CALLINFO_BBS, {{2, "7"}, {6, "MONO"}}),
                 {"JOHN SMITH", "SPRINGFIELD", "555-1234", false, 30, 0, 25, "JOHN SMITH", true, 4, 3}},
        TextCase{"CallinfoCodeNotANumberIs2400",
                 comms::ReadCallinfoBbs,
                 "callinfo.bbs",
                 35,
                 With(CALLINFO_BBS, {{2, "abc"}}),
                 {"JOHN SMITH", "SPRINGFIELD", "555-1234", true, 30, 2400, 25, "JOHN SMITH", true, 4, 3}},

        TextCase{"ChainSecondsToMinutes",
                 comms::ReadChainTxt,
                 "CHAIN.TXT",
                 21,
                 With(CHAIN_TXT, {{16, "59"}, {14, "0"}}),
                 {"JOHN SMITH", "", "", false, 90, 1200, 0, "Johnny", false, 1, 1}},
        TextCase{"ChainTenHours",
                 comms::ReadChainTxt,
                 "CHAIN.TXT",
                 21,
                 With(CHAIN_TXT, {{16, "36000"}}),
                 {"JOHN SMITH", "", "", true, 90, 1200, 600, "Johnny", false, 1, 1}},

        TextCase{"TribbsLowerYIsNoAnsi",
                 comms::ReadTribbsSys,
                 "tribbs.sys",
                 19,
                 With(TRIBBS_SYS, {{6, "y"}, {16, "N"}}),
                 {"JOHN SMITH", "", "", false, 80, 28800, 35, "Johnny", false, 6, 4}},
        TextCase{"SfdoorsTrueIsNoAnsi",
                 comms::ReadSfdoorsDat,
                 "sfdoors.dat",
                 24,
                 With(SFDOORS_DAT, {{10, "True"}, {21, "True"}}),
                 {"JOHN SMITH", "", "", false, 70, 9600, 40, "JOHN SMITH", false, 5, 2}},
        // A file that ends early is no failure: missing text is empty and missing numbers 0.
        TextCase{"SfdoorsEndsEarly",
                 comms::ReadSfdoorsDat,
                 "sfdoors.dat",
                 6,
                 SFDOORS_DAT,
                 {"JOHN SMITH", "", "", false, 0, 9600, 0, "JOHN SMITH", false, 0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DropFiles, LongLinesAreCutAndTheRestSkipped) {
  tree.Write("door.sys", TextFile(38, With(DOOR_SYS, {{10, std::string(300, 'N')}})));
  ASSERT_EQ(Run(comms::ReadDoorSys), -1);
  EXPECT_EQ(CallerInfo.UserName.str(), std::string(255, 'N'));
  EXPECT_EQ(CallerInfo.City, "SPRINGFIELD");
}

TEST_F(DropFiles, PcboardAndUsers) {
  // Record numbers count from 1 while Users counts from 0, so record 2 is the one with CITY1,
  // phone 555-0001 and security 20. The two files also differ in the case of their names.
  tree.Write("PCBOARD.SYS", PcboardSys(2));
  tree.Write("users", Users(3));
  // A drop file the door may read but not write is read normally.
  std::filesystem::permissions(tree.Path + "/PCBOARD.SYS", std::filesystem::perms::owner_read);
  std::filesystem::permissions(tree.Path + "/users", std::filesystem::perms::owner_read);
  ASSERT_EQ(Run(comms::ReadPcboardSys), -1) << Out;
  EXPECT_EQ(Out, "");
  // Name, speed, time, node and port come from PCBOARD.SYS; city, phone and security come from the
  // USERS record it points to. The alias falls back to the user name.
  ExpectCaller({"JOHN SMITH", "CITY1", "555-0001", true, 20, 9600, 300, "JOHN SMITH", true, 7, 1});
}

TEST_F(DropFiles, PcboardConversions) {
  // A speed that is not a number gives 0 here instead of a read error, for "Local" as well as
  // "14.4K". The port is the character minus '0' with no range check, so '/', the character just
  // before '0', gives -1.
  struct {
    const char* speed;
    char comDigit;
    int baud;
    int port;
  } const cases[] = {
      {"Local", '0', 0, 0}, {"9600 ", '4', 9600, 4}, {"  300", '/', 300, -1}, {"14.4K", '2', 0, 2}};
  tree.Write("users", Users(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    // Needed for each case: the speed of 300 from the third one could otherwise still be there
    // when the fourth expects 0.
    comms::StartupReset();
    CallerInfo.DropPath = tree.Path + "\\";
    tree.Write("pcboard.sys", PcboardSys(1, c.speed, c.comDigit));
    ASSERT_EQ(Run(comms::ReadPcboardSys), -1) << Out;
    EXPECT_EQ(CallerInfo.BaudRate, c.baud);
    EXPECT_EQ(CallerInfo.ComPort, c.port);
    EXPECT_EQ(CallerInfo.City, "CITY0");
  }
}

// One failing run: the files to create, possibly none, and the message and exit code expected. A
// case that names no code expects a read error; the missing-file cases give EXIT_NO_INPUT
// themselves.
struct Failure {
  const char* name;
  void (*reader)();
  std::map<std::string, std::string> files;
  std::string message;  // "%" stands for UpperCase(DropPath)
  int code = comms::EXIT_BAD_DATA;
};

TEST_F(DropFiles, FailuresEndWithTheirMessage) {
  // Three records make 1200 bytes. Record 0 does not exist because counting starts at 1, record 4
  // lies past the end, and with the file cut to 1100 bytes record 3, at bytes 800 to 1199, has
  // just 300 of its 400.
  const std::string users = Users(3);
  // The wording is not uniform and must not be made so: DOOR.SYS has its own sentence for a read
  // error, and DORINFO1.DEF ends without the exclamation mark the others have. The comparison
  // below is exact.
  const Failure cases[] = {
      {"DoorSysMissing", comms::ReadDoorSys, {}, "\xfe ERROR: %DOOR.SYS not found!", comms::EXIT_NO_INPUT},
      {"DorinfoMissing",
       comms::ReadDorinfoDef,
       {},
       "\xfe ERROR: %DORINFO1.DEF not found!",
       comms::EXIT_NO_INPUT},
      {"CallinfoMissing",
       comms::ReadCallinfoBbs,
       {},
       "\xfe ERROR: %CALLINFO.BBS not found!",
       comms::EXIT_NO_INPUT},
      {"SfdoorsMissing",
       comms::ReadSfdoorsDat,
       {},
       "\xfe ERROR: %SFDOORS.DAT not found!",
       comms::EXIT_NO_INPUT},
      {"TribbsMissing", comms::ReadTribbsSys, {}, "\xfe ERROR: %TRIBBS.SYS not found!", comms::EXIT_NO_INPUT},
      {"ChainMissing", comms::ReadChainTxt, {}, "\xfe ERROR: %CHAIN.TXT not found!", comms::EXIT_NO_INPUT},
      {"PcboardMissing",
       comms::ReadPcboardSys,
       {{"users", users}},
       "\xfe ERROR: %PCBOARD.SYS not found!",
       comms::EXIT_NO_INPUT},
      // USERS is looked for before PCBOARD.SYS is opened, so a short PCBOARD.SYS is not noticed.
      {"UsersMissingFirst",
       comms::ReadPcboardSys,
       {{"pcboard.sys", std::string(100, 'x')}},
       "\xfe ERROR: %USERS not found!",
       comms::EXIT_NO_INPUT},

      {"DoorSysNotANumber",
       comms::ReadDoorSys,
       {{"door.sys", TextFile(38, With(DOOR_SYS, {{15, "N/A"}}))}},
       "\xfe ERROR: Could not read from file: %DOOR.SYS"},
      {"DorinfoNotANumber",
       comms::ReadDorinfoDef,
       {{"dorinfo1.def", TextFile(12, With(DORINFO1_DEF, {{5, "N/A BAUD"}}))}},
       "\xfe ERROR reading from file: %DORINFO1.DEF"},
      {"CallinfoNotANumber",
       comms::ReadCallinfoBbs,
       {{"callinfo.bbs", TextFile(35, With(CALLINFO_BBS, {{35, "N/A"}}))}},
       "\xfe ERROR reading from file: %CALLINFO.BBS!"},
      {"SfdoorsNotANumber",
       comms::ReadSfdoorsDat,
       {{"sfdoors.dat", TextFile(24, With(SFDOORS_DAT, {{6, "COM2"}}))}},
       "\xfe ERROR reading from file: %SFDOORS.DAT!"},
      {"TribbsNotANumber",
       comms::ReadTribbsSys,
       {{"tribbs.sys", TextFile(19, With(TRIBBS_SYS, {{13, "N/A"}}))}},
       "\xfe ERROR reading from file: %TRIBBS.SYS!"},
      {"ChainNotANumber",
       comms::ReadChainTxt,
       {{"CHAIN.TXT", TextFile(21, With(CHAIN_TXT, {{16, "1h"}}))}},
       "\xfe ERROR reading from file: %CHAIN.TXT!"},
      // The DOOR.SYS filler lines are not numbers: a missing line 15 takes its number from them.
      {"EmptyLineShiftsIntoText",
       comms::ReadDoorSys,
       {{"door.sys", TextFile(38, With(DOOR_SYS, {{15, ""}}))}},
       "\xfe ERROR: Could not read from file: %DOOR.SYS"},

      {"PcboardShort",
       comms::ReadPcboardSys,
       {{"pcboard.sys", std::string(100, 'x')}, {"users", users}},
       "\xfe ERROR reading from file: %PCBOARD.SYS!"},
      {"UserRecordZero",
       comms::ReadPcboardSys,
       {{"pcboard.sys", PcboardSys(0)}, {"users", users}},
       "\xfe ERROR reading from file: %USERS!"},
      {"UserRecordPastTheEnd",
       comms::ReadPcboardSys,
       {{"pcboard.sys", PcboardSys(4)}, {"users", users}},
       "\xfe ERROR reading from file: %USERS!"},
      {"UserRecordCutShort",
       comms::ReadPcboardSys,
       {{"pcboard.sys", PcboardSys(3)}, {"users", users.substr(0, 1100)}},
       "\xfe ERROR reading from file: %USERS!"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory of its own for each case, since a file left over from an earlier one would turn
    // a "not found" case into something else.
    support::TempTree dir;
    comms::StartupReset();
    CallerInfo.DropPath = dir.Path + "\\";
    for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
    // A file that is there is named as it is on the disk, one that is not as the door asked for it.
    std::string expected = c.message;
    // Each message must contain a "%", as replace throws when find returns npos. The directory
    // goes in with its own spelling and a forward slash.
    expected.replace(expected.find('%'), 1, dir.Path + "/");
    for (const auto& [name, bytes] : c.files) {
      std::string shown = dir.Path + "/" + std::string(common::UpperCase(common::Text(name)).view());
      std::size_t at = expected.rfind(shown);
      // The name is swapped for its spelling on disk only where it ends the message, with at most
      // one character such as "!" after it. In "USERS not found!" more text follows, so a name
      // there would keep its capitals.
      if (at != std::string::npos && at + shown.size() + 1 >= expected.size())
        expected.replace(at, shown.size(), dir.Path + "/" + name);
    }
    EXPECT_EQ(Run(c.reader), c.code);
    // The output is compared whole: two bell characters, the message, one CR LF and nothing else.
    EXPECT_EQ(Out, "\a\a" + expected + "\r\n");
  }
}

// DOOR32.SYS: the comm type decides whether line 2 is a line to take; every number is checked.
TEST_F(DropFiles, Door32Sys) {
  // The members after code matter only for a file that is read. The failing cases leave the loop
  // body before those are compared, so their values there carry no meaning.
  struct Case {
    const char* name;
    Lines lines;
    int code;  // -1 = read
    int handle;
    bool telnet;
    int baud;
    bool ansi;
  };
  // The first line is the comm type: 2 is telnet, 1 serial and 0 local. Every line has a value, so
  // each case changes just what it is about.
  const Lines base = {{1, "2"},  {2, "7"},          {3, "57600"},  {4, "Mystic BBS 1.12"},
                      {5, "12"}, {6, "John Smith"}, {7, "Johnny"}, {8, "55"},
                      {9, "42"}, {10, "1"},         {11, "3"}};
  const Case cases[] = {
      {"Telnet", base, -1, 7, true, 57600, true},
      {"Serial", With(base, {{1, "1"}, {2, "4"}}), -1, 4, false, 57600, true},
      {"LocalIgnoresTheHandle", With(base, {{1, "0"}, {2, "-1"}}), -1, -1, false, 0, true},
      {"AsciiEmulation", With(base, {{10, "0"}}), -1, 7, true, 57600, false},
      {"AvatarIsAnsiAndUp", With(base, {{10, "2"}}), -1, 7, true, 57600, true},
      {"StandardOutputAsHandle", With(base, {{2, "1"}}), -1, 1, true, 57600, true},
      {"UnknownCommType", With(base, {{1, "3"}}), comms::EXIT_BAD_DATA, -1, false, 0, true},
      {"NegativeHandle", With(base, {{2, "-5"}}), comms::EXIT_BAD_DATA, -1, false, 0, true},
      {"HandleNotANumber", With(base, {{2, "socket"}}), comms::EXIT_BAD_DATA, -1, false, 0, true},
      {"RecordNotANumber", With(base, {{5, "N/A"}}), comms::EXIT_BAD_DATA, -1, false, 0, true},
      {"NodeNotANumber", With(base, {{11, "x"}}), comms::EXIT_BAD_DATA, -1, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    comms::StartupReset();
    CallerInfo.DropPath = tree.Path + "\\";
    tree.Write("door32.sys", TextFile(11, c.lines));
    ASSERT_EQ(Run(comms::ReadDoor32Sys), c.code) << Out;
    if (c.code > 0) {
      // The file exists, so the message spells its name as on disk, in lower case. The
      // missing-file check at the end of this test expects DOOR32.SYS instead.
      EXPECT_EQ(Out, "\a\a\xfe ERROR reading from file: " + P() + "door32.sys!\r\n");
      continue;
    }
    EXPECT_EQ(Out, "");
    EXPECT_EQ(CallerInfo.LineHandle, c.handle);
    EXPECT_EQ(CallerInfo.LineTelnet, c.telnet);
    // ExpectCaller does not cover this field, as the text formats above have no expectation for
    // it.
    EXPECT_EQ(CallerInfo.UserRecord, 12);
    // Members not named here keep the defaults of Expected: no city, no phone, no error correction
    // and port 0. The port stays 0 for the serial case too, since the line is given by its handle.
    ExpectCaller({.userName = "John Smith",
                  .ansi = c.ansi,
                  .security = 55,
                  .baud = c.baud,
                  .time = 42,
                  .alias = "Johnny",
                  .node = 3});
  }
  tree.Write("door32.sys", "");
  // The loop left its last file in the shared tree, so it has to go before the missing-file case
  // can run.
  std::filesystem::remove(tree.Path + "/door32.sys");
  comms::StartupReset();
  CallerInfo.DropPath = tree.Path + "\\";
  EXPECT_EQ(Run(comms::ReadDoor32Sys), comms::EXIT_NO_INPUT);
  EXPECT_EQ(Out, "\a\a\xfe ERROR: " + P() + "DOOR32.SYS not found!\r\n");
}

// A DOOR32.SYS with nothing in it would read as a local call with no minutes: the door would log
// the caller off and hand Renegade a menu for a call that never was.
TEST_F(DropFiles, Door32SysWithNothingInItIsAReadError) {
  const std::string full = TextFile(11, {{1, "0"}, {9, "42"}});
  // Byte 0x1A is the DOS end-of-file mark. The three inputs are a file of no bytes, one that has
  // the mark first, and one with just blanks and line ends before it; the text behind the mark
  // must not count as contents.
  for (const std::string& bytes : {std::string(), "\x1a" + full, std::string(" \r\n\t\r\n\n\x1a") + full}) {
    // PrintToString writes control bytes as escapes, so the trace can tell the three inputs apart.
    // Eight bytes are enough for that.
    SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 8)));
    comms::StartupReset();
    CallerInfo.DropPath = tree.Path + "\\";
    tree.Write("door32.sys", bytes);
    EXPECT_EQ(Run(comms::ReadDoor32Sys), comms::EXIT_BAD_DATA);
    EXPECT_EQ(Out, "\a\a\xfe ERROR reading from file: " + P() + "door32.sys!\r\n");
  }
}

// Hosts that run every node from one directory name the file by node: DORINFO<node>.DEF is read
// when DORINFO1.DEF is not there at all, never in its place.
TEST_F(DropFiles, DorinfoByNodeWhenDorinfo1IsNotThere) {
  const std::string file = TextFile(12, DORINFO1_DEF);
  // Differs from the first file in the first name alone, so "JANE SMITH" or "JOHN SMITH" tells
  // which of the two files was read.
  const std::string other = TextFile(12, With(DORINFO1_DEF, {{7, "JANE"}}));
  // With node 2 and just a file for node 3, the error names DORINFO1.DEF and not DORINFO2.DEF.
  // Once a file by node has been opened, a read error names that file instead.
  struct {
    const char* name;
    const char* node;
    std::vector<std::pair<const char*, std::string>> files;
    int code;
    const char* userName;  // or the message, "%" the directory
  } const cases[] = {
      {"ByNode", "3", {{"DORINFO3.DEF", file}}, -1, "JOHN SMITH"},
      {"Dorinfo1First", "3", {{"dorinfo1.def", other}, {"dorinfo3.def", file}}, -1, "JANE SMITH"},
      {"AnotherNodesFile",
       "2",
       {{"dorinfo3.def", file}},
       comms::EXIT_NO_INPUT,
       "\xfe ERROR: %DORINFO1.DEF not found!"},
      {"ByNodeUnreadable",
       "3",
       {{"dorinfo3.def", TextFile(12, With(DORINFO1_DEF, {{5, "N/A"}}))}},
       comms::EXIT_BAD_DATA,
       "\xfe ERROR reading from file: %dorinfo3.def"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempTree dir;
    comms::StartupReset();
    // The node number is the third argument. It is set after the reset and before the reader runs,
    // because the reader needs it to build the second file name.
    comms::SetCommandLine({"RBBS.CFG", "MAIN.DAT", c.node});
    CallerInfo.DropPath = dir.Path + "\\";
    for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
    ASSERT_EQ(Run(comms::ReadDorinfoDef), c.code) << Out;
    if (c.code > 0) {
      // In a failing case userName holds the message, with "%" for the directory, so it must not
      // be compared with CallerInfo.
      std::string expected = c.userName;
      expected.replace(expected.find('%'), 1, dir.Path + "/");
      EXPECT_EQ(Out, "\a\a" + expected + "\r\n");
      continue;
    }
    EXPECT_EQ(CallerInfo.UserName, c.userName);
    EXPECT_EQ(CallerInfo.BaudRate, 2400);
  }
}

// Linux hosts that hand the caller over on standard input/output, or have the door connect back,
// write handle -1: there is none to give. With the line on the command line that is a call; without
// one it is a remote call with no line.
TEST_F(DropFiles, Door32SysHandleMinusOneWithTheLineOnTheCommandLine) {
  const Lines lines = {{1, "2"},  {2, "-1"},         {3, "57600"},  {4, "ENiGMA 0.0.14"},
                       {5, "12"}, {6, "John Smith"}, {7, "Johnny"}, {8, "55"},
                       {9, "42"}, {10, "1"},         {11, "3"}};
  // An empty connect string means that no address was given. The three accepted cases differ in
  // how the line is supplied and in the comm type, and the last one has no line at all.
  struct {
    const char* name;
    bool stdio;
    const char* connect;
    const char* commType;
    int code;
  } const cases[] = {{"Stdio", true, "", "2", -1},
                     {"Connect", false, "127.0.0.1:4000", "2", -1},
                     {"StdioSerial", true, "", "1", -1},
                     {"NoLineGiven", false, "", "2", comms::EXIT_BAD_DATA}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    comms::StartupReset();
    // Both options are written for every case and after the reset, so a value from the case before
    // cannot decide this one.
    comms::DoorOptions.Stdio = c.stdio;
    comms::DoorOptions.Connect = c.connect;
    CallerInfo.DropPath = tree.Path + "\\";
    tree.Write("door32.sys", TextFile(11, With(lines, {{1, c.commType}})));
    ASSERT_EQ(Run(comms::ReadDoor32Sys), c.code) << Out;
    if (c.code > 0) {
      EXPECT_EQ(Out, "\a\a\xfe ERROR reading from file: " + P() + "door32.sys!\r\n");
      continue;
    }
    EXPECT_EQ(Out, "");
    EXPECT_EQ(CallerInfo.LineHandle, -1);
    EXPECT_EQ(CallerInfo.BaudRate, 57600);
    EXPECT_EQ(CallerInfo.UserName, "John Smith");
  }
}

TEST_F(DropFiles, FileExists) {
  tree.Write("here.txt", "");
  // The file was written as here.txt and is asked for with a backslash and in capitals, so the
  // check has to use the same name matching as the readers. It is also empty, which still counts
  // as existing.
  EXPECT_TRUE(comms::FileExists(common::Text(tree.Path + "\\HERE.TXT")));
  EXPECT_FALSE(comms::FileExists(common::Text(tree.Path + "\\gone.txt")));
  // An empty name is answered with false and must not be taken for the current directory.
  EXPECT_FALSE(comms::FileExists(common::Text()));
}

}  // namespace
