#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/bbstree.h"
#include "support/door_fixture.h"

namespace {

using doortest::Btn;
using doortest::ButtonSpec;
using doortest::DosLines;
using doortest::LayoutBytes;
using doortest::PatternRecords;

constexpr std::size_t NODE = door::NODE_RECORD_SIZE;
constexpr std::size_t USER = door::USER_RECORD_SIZE;

class DoorRenegade : public doortest::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    comms::CallerInfo.UserName = "JOHN SMITH";
    comms::CallerInfo.DropPath = Dir("DROP") + "\\";
    UseDataPath(Dir("DATA"));
    // The node file is written only once USERS.DAT has shown whose layout both files have.
    Tree.Write("DATA/USERS.DAT", PatternRecords(3, USER));
  }
  void UseDataPath(const std::string& data, const std::string& node = "1") {
    dataPath = data;
    door::LoadLayout(LayoutBytes("C:\\M", data, 1, {Btn("ONE")}), node);
  }
  void DoorSys(const std::vector<std::string>& lines) { Tree.Write("DROP/DOOR.SYS", DosLines(lines)); }
  int MarkNode(const std::string& node) {
    UseDataPath(dataPath, node);
    return ExitCodeOf([] { door::MarkNodeActivity(); });
  }
  std::string dataPath;
};

struct LineCase {
  const char* Name;
  int Lines;  // lines in DOOR.SYS; line 26 holds Text when there is one
  const char* Text;
  int Expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.Name; }

class DoorRenegadeLine26 : public DoorRenegade, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DoorRenegadeLine26, RecordNumberFromLine26) {
  std::vector<std::string> lines(GetParam().Lines, "99");
  if (GetParam().Lines >= 26) lines[25] = GetParam().Text;
  DoorSys(lines);
  door::DoorState.UserRecordNumber = 77;
  door::ReadUserRecordNumber();
  EXPECT_EQ(door::DoorState.UserRecordNumber, GetParam().Expected);
  // The line is shown on the local console for the sysop, with its label.
  if (GetParam().Lines >= 26) {
    std::string shown = std::string("User record: ") + GetParam().Text;
    EXPECT_EQ(Row(1).substr(0, shown.size()), shown);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoorRenegadeLine26,
    ::testing::Values(LineCase{"Plain", 30, "12", 12}, LineCase{"LeadingBlank", 30, " 12", 12},
                      LineCase{"TrailingBlank", 30, "12 ", 0}, LineCase{"Empty", 26, "", 0},
                      LineCase{"Letters", 26, "12a", 0}, LineCase{"Negative", 26, "-3", door::NO_USER_RECORD},
                      LineCase{"Largest", 26, "32767", 32767}, LineCase{"FewerThan26Lines", 25, "", 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// A DOOR.SYS written on Linux, each line ended by LF alone: line 26 is still line 26.
TEST_F(DoorRenegade, RecordNumberFromADoorSysWithLinuxLineEnds) {
  std::string bytes;
  for (int n = 1; n <= 30; ++n) bytes += (n == 26 ? std::string("12") : "x" + std::to_string(n)) + "\n";
  Tree.Write("DROP/DOOR.SYS", bytes);
  door::ReadUserRecordNumber();
  EXPECT_EQ(door::DoorState.UserRecordNumber, 12);
}

TEST_F(DoorRenegade, DoorSysWithoutItsBackslashIsStillFoundInTheDropDirectory) {
  // After a local logon the drop path is as configured, without the backslash start-up adds.
  std::vector<std::string> lines(26, "");
  lines[25] = "3";
  DoorSys(lines);
  comms::CallerInfo.DropPath = Dir("DROP");
  door::ReadUserRecordNumber();
  EXPECT_EQ(door::DoorState.UserRecordNumber, 3);
}

// A record number past 16 bits used to wrap onto another caller's record (65539 onto record 3,
// whose mail was shown and whose minutes were saved); past 32 bits it read as record 0. From
// DOOR.SYS line 26, or from DOOR32.SYS line 5 without a DOOR.SYS, it addresses no record: the
// first read is error 100 and not one byte of USERS.DAT is read into the door or written.
TEST_F(DoorRenegade, RecordNumberOutsideSixteenBitsReadsAndWritesNoRecord) {
  std::string users = PatternRecords(5, USER);
  users[3 * USER + door::WAITING_MAIL_AT] = 7;
  Tree.Write("DATA/USERS.DAT", users);
  struct Case {
    const char* DoorSysLine;  // null: no DOOR.SYS, the record comes from DOOR32.SYS
    std::int32_t Door32Record;
  };
  const Case cases[] = {
      {"65539", 0},     {"$10003", 0}, {"-65533", 0},    {"4294967299", 0}, {"99999999999999999999", 0},
      {nullptr, 65539}, {nullptr, -1}, {nullptr, -65533}};
  for (const Case& c : cases) {
    const std::string name = c.DoorSysLine ? c.DoorSysLine : "DOOR32.SYS " + std::to_string(c.Door32Record);
    std::remove((Tree.Path + "/DROP/DOOR.SYS").c_str());
    if (c.DoorSysLine) {
      std::vector<std::string> lines(30, "");
      lines[25] = c.DoorSysLine;
      DoorSys(lines);
    }
    comms::CallerInfo.UserRecordGiven = true;
    comms::CallerInfo.UserRecord = c.Door32Record;
    door::UserRecord = door::UserRecordData{};
    EXPECT_EQ(ExitCodeOf([] { door::ReadUserRecordNumber(); }), -1) << name;
    EXPECT_EQ(ExitCodeOf([] { door::ReadUserRecord(); }), 100) << name;
    EXPECT_EQ(door::UserRecord.WaitingMail(), 0) << name;
    comms::CallerInfo.TimeAllowed = 50;
    EXPECT_EQ(ExitCodeOf([] { door::SaveUserMinutes(); }), 100) << name;
    EXPECT_TRUE(Tree.Read("DATA/USERS.DAT") == users) << name;
  }
}

TEST_F(DoorRenegade, RecordFromDoor32SysWithoutDoorSys) {
  std::string users = PatternRecords(5, USER);
  users[4 * USER + door::WAITING_MAIL_AT] = 7;
  Tree.Write("DATA/USERS.DAT", users);
  Tree.Write("DROP/DOOR32.SYS", "");  // read at start-up; only DOOR.SYS is looked for here
  comms::CallerInfo.UserRecordGiven = true;
  comms::CallerInfo.UserRecord = 4;
  door::ReadUserRecordNumber();
  door::ReadUserRecord();
  EXPECT_EQ(door::UserRecord.WaitingMail(), 7);
  EXPECT_EQ(Row(1).substr(0, 15), "User record: 4 ");
}

TEST_F(DoorRenegade, MissingDoorSysEndsWith2) {
  Tree.Write("DROP/DORINFO1.DEF", "");
  EXPECT_EQ(ExitCodeOf([] { door::ReadUserRecordNumber(); }), 2);
}

struct NodeCase {
  const char* Node;
  int Record;
};

void PrintTo(const NodeCase& c, std::ostream* os) {
  *os << "node " << ::testing::PrintToString(std::string(c.Node));
}

class DoorRenegadeNode : public DoorRenegade, public ::testing::WithParamInterface<NodeCase> {};

// Only the named bytes of this node's record change; every other byte of the file stays.
TEST_P(DoorRenegadeNode, MarksOnlyTheNamedBytesOfItsOwnRecord) {
  const std::string before = PatternRecords(3, NODE);
  Tree.Write("DATA/MULTNODE.DAT", before);
  comms::CallerInfo.UserName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789WXYZ";  // 40 characters
  ASSERT_EQ(MarkNode(GetParam().Node), -1);
  const std::string after = Tree.Read("DATA/MULTNODE.DAT");
  ASSERT_EQ(after.size(), before.size());

  std::string expected = before;
  const std::size_t at = GetParam().Record * NODE;
  expected[at + 2] = 36;
  expected.replace(at + 3, 36, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  expected[at + 76] = static_cast<char>(254);
  expected[at + 77] = 7;
  expected.replace(at + 78, 7, "Glimbar");
  expected[at + 98] = static_cast<char>(before[at + 98] | 2);
  EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(Nodes, DoorRenegadeNode,
                         ::testing::Values(NodeCase{"1", 0}, NodeCase{"2", 1}, NodeCase{"3", 2},
                                           NodeCase{" 2", 1}));

// A door that wrote back more than its own record would overwrite what another node's door
// marked meanwhile. With the node's record far into a sparse file, writing anything but that one
// record would fill the hole before it.
TEST_F(DoorRenegade, WritesNoByteOutsideItsOwnRecord) {
  const int node = 5000;
  std::string path = Tree.Write("DATA/MULTNODE.DAT", "");
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>((node - 1) * NODE), SEEK_SET);
    std::string rec = PatternRecords(1, NODE);
    std::fwrite(rec.data(), 1, rec.size(), f);
    std::fclose(f);
  }
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_EQ(MarkNode(std::to_string(node)), -1);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_LE(after.st_blocks, before.st_blocks + 8);
  EXPECT_EQ(Tree.Read("DATA/MULTNODE.DAT").substr((node - 1) * NODE + 78, 7), "Glimbar");
}

TEST_F(DoorRenegade, NodeStatusKeepsItsOtherBits) {
  std::uint8_t rec[NODE] = {};
  rec[98] = 0x81;
  door::MarkNodeRecord(rec, "JO");
  EXPECT_EQ(rec[98], 0x83);
  EXPECT_EQ(rec[2], 2);
  EXPECT_EQ(rec[3], 'J');
  EXPECT_EQ(rec[5], 0);  // the bytes after the text keep their values
}

TEST_F(DoorRenegade, NodeBeyondTheFileBelowOneOrPast16BitsEndsWithoutWriting) {
  const std::string before = PatternRecords(2, NODE);
  Tree.Write("DATA/MULTNODE.DAT", before);
  // Past 16 bits a node number would wrap onto a record that is there: 65537 onto node 1's.
  for (const char* node : {"3", "0", "", "-1", "32768", "65536", "65537", "$10001", "131073"})
    EXPECT_EQ(MarkNode(node), 100) << node;
  EXPECT_EQ(Tree.Read("DATA/MULTNODE.DAT"), before);
}

TEST_F(DoorRenegade, MissingNodeFileWaitsForEnterThenExits1) {
  Keyboard.Type("ab");
  Keyboard.Extended(0x1C);
  Keyboard.Type("\rX");
  EXPECT_EQ(MarkNode("1"), 1);
  EXPECT_EQ(Keyboard.Keys.size(), 1u);  // the wait ended at ENTER
  std::string line = Dir("DATA") + "\\MULTNODE.DAT not found";
  EXPECT_NE((Row(1) + Row(2) + Row(3)).find(line.substr(0, 40)), std::string::npos);
}

TEST_F(DoorRenegade, MissingNodeFileDoesNotWaitOnAnEndedKeyboard) { EXPECT_EQ(MarkNode("1"), 1); }

TEST_F(DoorRenegade, EmptyDataPathMeansTheRootForTheNodeFile) {
  UseDataPath("");
  EXPECT_EQ(MarkNode("1"), 1);
  EXPECT_EQ(Row(1).substr(0, 23), "\\MULTNODE.DAT not found");
  try {
    door::ReadUserRecord();
    FAIL();
  } catch (const common::RunTimeError& e) {
    EXPECT_EQ(e.Path, "USERS.DAT");
  }
}

TEST_F(DoorRenegade, UserRecordReadAndMinutesSavedInPlace) {
  std::string before = PatternRecords(4, USER);
  before[2 * USER + door::WAITING_MAIL_AT] = 9;
  Tree.Write("DATA/USERS.DAT", before);
  door::DoorState.UserRecordNumber = 2;
  door::ReadUserRecord();
  EXPECT_EQ(door::UserRecord.WaitingMail(), 9);

  comms::CallerInfo.TimeAllowed = -3;
  door::SaveUserMinutes();
  std::string expected = before;
  expected[2 * USER + 417] = static_cast<char>(0xFD);
  expected[2 * USER + 418] = static_cast<char>(0xFF);
  EXPECT_EQ(Tree.Read("DATA/USERS.DAT"), expected);
  EXPECT_NE((Row(1) + Row(2)).find("writing rec: 2"), std::string::npos);
}

TEST_F(DoorRenegade, UsersFileErrors) {
  std::remove((Tree.Path + "/DATA/USERS.DAT").c_str());
  EXPECT_EQ(ExitCodeOf([] { door::ReadUserRecord(); }), 103);  // missing: never opened
  Tree.Write("DATA/USERS.DAT", PatternRecords(2, USER));
  door::DoorState.UserRecordNumber = 2;
  EXPECT_EQ(ExitCodeOf([] { door::ReadUserRecord(); }), 100);
  door::DoorState.UserRecordNumber = -1;
  EXPECT_EQ(ExitCodeOf([] { door::SaveUserMinutes(); }), 100);
  EXPECT_EQ(Tree.Read("DATA/USERS.DAT"), PatternRecords(2, USER));
}

TEST(DoorRenegadeText, AddBackslash) {
  EXPECT_EQ(door::AddBackslash(""), "");
  EXPECT_EQ(door::AddBackslash("C:\\RG\\DATA"), "C:\\RG\\DATA\\");
  EXPECT_EQ(door::AddBackslash("C:\\RG\\DATA\\"), "C:\\RG\\DATA\\");
}

// ---- The layouts of each Renegade version family -------------------------------------------------

// A board's files built byte for byte in one format: record 0 (Renegade's own), record 1 the
// sysop, record 2 the caller (40 minutes, 5 letters waiting), and further callers after it; three
// node records. Bytes no field names hold a pattern, so a stray write shows.
struct Board {
  std::string Users, Nodes;
};

Board BoardOf(const support::RenegadeFormat& f, int users = 4) {
  std::vector<support::UserDesc> u = {
      {"", 0, 0, 10}, {"The Sysop", 32767, 0, 255}, {"JOHN SMITH", 40, 5, 50}, {"Next Caller", 30, 9, 20}};
  while (static_cast<int>(u.size()) < users) u.push_back({"Caller " + std::to_string(u.size()), 20, 1, 20});
  std::vector<support::NodeDesc> n = {
      {"The Sysop", 3, "Reading mail", 0x02}, {"", 0, "", 0x81}, {"", 0, "", 0}};
  return {support::UsersDatBytes(u, true, f), support::MultnodeDatBytes(n, true, f)};
}

struct LayoutCase {
  const char* Name;
  const support::RenegadeFormat* Format;
  bool RenegadeDat;    // RENEGADE.DAT beside the data directory says the format's version
  const char* Option;  // --renegade
  int Users;           // records in USERS.DAT
  int MinutesAfter;    // the caller's minutes after the sysop gave 5 (45 to 50)
  const char* Log;     // what the call's log line says of the files
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.Name; }

class DoorRenegadeLayout : public DoorRenegade, public ::testing::WithParamInterface<LayoutCase> {};

// The mail comes from the caller's record, the node mark lands in the node's own record and the
// minutes in the caller's own TLToday; every other byte of both files stays as it was.
TEST_P(DoorRenegadeLayout, TouchesOnlyTheNamedBytesOfTheRightRecords) {
  const LayoutCase& c = GetParam();
  const support::RenegadeFormat& f = *c.Format;
  Board before = BoardOf(f, c.Users);
  if (c.Users == 33) before.Users[528] = 20;  // 33 x 512 = 32 x 528: record 1 could be 1.10's too
  Tree.Write("DATA/USERS.DAT", before.Users);
  Tree.Write("DATA/MULTNODE.DAT", before.Nodes);
  if (c.RenegadeDat) Tree.Write("RENEGADE.DAT", support::RenegadeDatBytes(f.RenegadeDatVersion));
  comms::DoorOptions.Renegade = c.Option;
  comms::CallerInfo.TimeAllowed = 45;
  door::DoorState.StartTimeAllowed = 45;
  door::DoorState.UserRecordNumber = 2;

  door::ReadUserRecord();
  EXPECT_EQ(door::UserRecord.WaitingMail(), 5);
  ASSERT_EQ(MarkNode("2"), -1);
  comms::CallerInfo.TimeAllowed = 50;  // F7
  door::SaveUserMinutes();
  EXPECT_EQ(door::RenegadeLayoutText(), std::string("Renegade ") + c.Log);

  std::string users = before.Users;
  const std::size_t at = 2 * f.UserSize + f.MinutesAt;
  users[at] = static_cast<char>(c.MinutesAfter & 0xFF);
  users[at + 1] = static_cast<char>(c.MinutesAfter >> 8);
  EXPECT_TRUE(Tree.Read("DATA/USERS.DAT") == users);

  std::string nodes = before.Nodes;
  if (f.NodeKnown) {
    const std::size_t r = f.NodeSize;  // node 2's record
    nodes[r + f.NodeNameAt] = 10;
    nodes.replace(r + f.NodeNameAt + 1, 10, "JOHN SMITH");
    if (f.NodeActivityAt >= 0) nodes[r + f.NodeActivityAt] = static_cast<char>(254);
    nodes[r + f.NodeTextAt] = 7;
    nodes.replace(r + f.NodeTextAt + 1, 7, "Glimbar");
    nodes[r + f.NodeStatusAt] = static_cast<char>(0x83);
  }
  EXPECT_TRUE(Tree.Read("DATA/MULTNODE.DAT") == nodes);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, DoorRenegadeLayout,
    ::testing::Values(LayoutCase{"Original", &support::RENEGADE_ORIGINAL, false, "", 4, 50,
                                 "before 04-05-96 (by the files' sizes)"},
                      // TLToday holds the minutes left at logon: the sysop's 5 are added to the 40 found.
                      LayoutCase{"Y2ka2", &support::RENEGADE_Y2KA2, false, "", 4, 45,
                                 "04-05-96 to Y2Ka2 (by the files' sizes)"},
                      LayoutCase{"Y2ka2SetWhereTheSizesCannotTell", &support::RENEGADE_Y2KA2, false, "y2ka2",
                                 33, 45, "04-05-96 to Y2Ka2 (--renegade y2ka2)"},
                      LayoutCase{
                          "V110", &support::RENEGADE_1_10, false, "", 4, 50,
                          "1.10 (by the files' sizes), node not marked (its MULTNODE.DAT is not known)"},
                      LayoutCase{"V125ByRenegadeDat", &support::RENEGADE_1_25, true, "", 4, 50,
                                 "1.19 to 1.40 (RENEGADE.DAT says 1.25/DOS)"},
                      LayoutCase{"V125BySizes", &support::RENEGADE_1_25, false, "", 4, 50,
                                 "1.19 to 1.40 (by the files' sizes)"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Files the door cannot place in one layout: no node mark, no minutes, no mail read from a guessed
// offset, and the log line says why; the call goes on.
struct MisfitCase {
  const char* Name;
  void (*Change)(Board& b, support::TempTree& tree);
  const char* Option;
  const char* Log;
};

void PrintTo(const MisfitCase& c, std::ostream* os) { *os << c.Name; }

class DoorRenegadeMisfit : public DoorRenegade, public ::testing::WithParamInterface<MisfitCase> {};

TEST_P(DoorRenegadeMisfit, WritesNeitherFile) {
  const MisfitCase& c = GetParam();
  Board b = BoardOf(support::RENEGADE_ORIGINAL);
  c.Change(b, Tree);
  Tree.Write("DATA/USERS.DAT", b.Users);
  Tree.Write("DATA/MULTNODE.DAT", b.Nodes);
  comms::DoorOptions.Renegade = c.Option;
  comms::CallerInfo.TimeAllowed = 50;
  door::DoorState.UserRecordNumber = 2;

  door::ReadUserRecord();
  EXPECT_EQ(door::UserRecord.WaitingMail(), 0);
  EXPECT_EQ(MarkNode("2"), -1);
  door::SaveUserMinutes();
  const std::string text = door::RenegadeLayoutText();
  EXPECT_TRUE(text.starts_with("Renegade files left alone: ") && text.ends_with(c.Log)) << text;
  EXPECT_TRUE(Tree.Read("DATA/USERS.DAT") == b.Users);
  EXPECT_TRUE(Tree.Read("DATA/MULTNODE.DAT") == b.Nodes);
  EXPECT_EQ((Row(1) + Row(2)).find("writing rec"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DoorRenegadeMisfit,
    ::testing::Values(
        MisfitCase{"UsersOfNoKnownSize", [](Board& b, support::TempTree&) { b.Users.resize(6000); }, "",
                   "USERS.DAT's 6000 bytes and MULTNODE.DAT's 594 fit no layout the door knows"},
        MisfitCase{"NodesOfAnotherLayout",
                   [](Board& b, support::TempTree&) { b.Nodes = BoardOf(support::RENEGADE_1_25).Nodes; }, "",
                   "USERS.DAT's 6268 bytes and MULTNODE.DAT's 684 fit no layout the door knows"},
        MisfitCase{
            "SizesOfTwoLayouts",
            [](Board& b, support::TempTree&) {
              b = BoardOf(support::RENEGADE_Y2KA2, 33);
              b.Users[528] = 20;  // record 1 read as 1.10's has a name's length
            },
            "",
            "USERS.DAT's 16896 bytes and MULTNODE.DAT's 594 fit 04-05-96 to Y2Ka2 and 1.10, and record 1 "
            "does not tell them apart"},
        MisfitCase{
            "RecordOneNoSysop", [](Board& b, support::TempTree&) { b.Users[USER + 444] = 0; }, "",
            "USERS.DAT's 6268 bytes and MULTNODE.DAT's 594 fit before 04-05-96, but record 1 is no sysop's "
            "there"},
        MisfitCase{"RenegadeDatOfAnotherVersion",
                   [](Board&, support::TempTree& t) {
                     t.Write("RENEGADE.DAT", support::RenegadeDatBytes("1.25/DOS"));
                   },
                   "", "RENEGADE.DAT says 1.25/DOS, but USERS.DAT's 6268 bytes are no 562-byte records"},
        MisfitCase{"RenegadeDatOfAnUnknownVersion",
                   [](Board&, support::TempTree& t) {
                     t.Write("RENEGADE.DAT", support::RenegadeDatBytes("1.50/\nDOS", 11392));
                   },
                   "", "/RENEGADE.DAT says \"1.50/?DOS\", a version the door does not know"},
        MisfitCase{"OptionOfAnotherLayout", [](Board&, support::TempTree&) {}, "1.25",
                   "--renegade 1.25, but USERS.DAT's 6268 bytes are no 562-byte records"}),
    [](const auto& info) { return std::string(info.param.Name); });

// 32767 minutes (no limit) and the sysop's 5 more stay 32767, not a negative time.
TEST_F(DoorRenegade, Y2ka2MinutesStopAtTheirLargest) {
  Board b = BoardOf(support::RENEGADE_Y2KA2);
  const std::size_t at = 2 * 512 + 427;
  b.Users[at] = static_cast<char>(0xFE);
  b.Users[at + 1] = 0x7F;  // 32766
  Tree.Write("DATA/USERS.DAT", b.Users);
  door::DoorState.UserRecordNumber = 2;
  door::DoorState.StartTimeAllowed = 45;
  comms::CallerInfo.TimeAllowed = 50;
  door::SaveUserMinutes();
  EXPECT_EQ(Tree.Read("DATA/USERS.DAT").substr(at, 2), "\xff\x7f");
}

TEST(DoorRenegadeText, LayoutOptionNames) {
  const std::pair<const char*, int> cases[] = {{"", door::RENEGADE_LAYOUT_AUTO},
                                               {"auto", door::RENEGADE_LAYOUT_AUTO},
                                               {"before-04-05-96", 0},
                                               {"04-05-96", 1},
                                               {"Y2KA2", 1},
                                               {"1.10", 2},
                                               {"1.19", 3},
                                               {"1.25", 3},
                                               {"1.40", 3},
                                               {"1.18", -2},
                                               {"1.41", -2},
                                               {"1.250", -2},
                                               {"2.00", -2},
                                               {"y2k", -2}};
  for (const auto& [value, row] : cases) EXPECT_EQ(door::RenegadeLayoutOption(value), row) << value;
}

}  // namespace
