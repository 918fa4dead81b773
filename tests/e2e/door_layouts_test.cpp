// Whole remote calls on boards of later Renegade versions: the caller's mail on the status bar,
// the node's mark and the sysop's minutes each in their own record of that version's files.
#include "e2e/glimbar_e2e.h"

namespace e2e {
namespace {

constexpr int START_MS = 10000;
constexpr int EXIT_MS = 10000;
constexpr int CALLER = 2;  // Jane Dialup's record, and the node she calls on

// Jane's whole call on node 2, logged to glimbar.log: the status bar shows her waiting mail, the
// sysop's F7 gives her 5 minutes, and she takes the second button; the door ends well.
void CallWithF7(Bbs& bbs, const std::string& mail, std::string* stderrOut = nullptr) {
  Modem modem;
  SpawnOptions o =
      bbs.Door({"--log", bbs.Dir.Path + "/glimbar.log", "REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()});
  o.ConsoleOnPty = true;
  Child door = support::Spawn(o);
  ASSERT_TRUE(modem.WaitFor(FirstPictureEnd(), START_MS)) << door.StderrOut;
  // The status bar's count, in light red at column 52 of row 23.
  EXPECT_NE(modem.In.find("\x1b[23;52H" + support::AnsiColor(12) + mail), std::string::npos);
  ASSERT_TRUE(door.WaitConsole("Jane Dialup", START_MS));
  // The local "2" after the F7 moves the bar once the F7 is done.
  door.Type("\x1b[18~2");
  ASSERT_TRUE(modem.WaitFor(Highlighted(2), START_MS)) << door.StderrOut;
  modem.Send("\r");
  ASSERT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
  if (stderrOut) *stderrOut = door.StderrOut;
}

struct BoardCase {
  const char* Name;
  const support::RenegadeFormat* Format;
  int MinutesFound;  // Jane's minutes in USERS.DAT before the call
  int MinutesAfter;  // after the sysop's F7 (DOOR.SYS gives 45 minutes)
  const char* Log;   // what the call's line says of the files
};

void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.Name; }

class LaterBoard : public ::testing::TestWithParam<BoardCase> {};

TEST_P(LaterBoard, MailMarkAndMinutesInTheirOwnRecords) {
  const BoardCase& c = GetParam();
  const support::RenegadeFormat& f = *c.Format;
  Bbs bbs;
  bbs.Files = support::DemoTree(f);
  std::vector<support::UserDesc> users = support::demo::Users();
  users[CALLER].Minutes = c.MinutesFound;
  users[CALLER].WaitingMail = 7;
  bbs.Put(DATA_DIR + "/USERS.DAT", support::UsersDatBytes(users, true, f));
  bbs.Put(DATA_DIR + "/MULTNODE.DAT", support::MultnodeDatBytes(support::demo::Nodes(), true, f));
  bbs.Write();
  const std::string usersBefore = bbs.Read(DATA_DIR + "/USERS.DAT");
  const std::string nodesBefore = bbs.Read(DATA_DIR + "/MULTNODE.DAT");
  ASSERT_NO_FATAL_FAILURE(CallWithF7(bbs, "7"));
  EXPECT_NE(bbs.Read("glimbar.log").find(std::string(", Renegade ") + c.Log + "\n"), std::string::npos)
      << bbs.Read("glimbar.log");

  std::string users2 = usersBefore;
  const std::size_t at = CALLER * f.UserSize + f.MinutesAt;
  users2[at] = static_cast<char>(c.MinutesAfter & 0xFF);
  users2[at + 1] = static_cast<char>(c.MinutesAfter >> 8);
  EXPECT_TRUE(bbs.Read(DATA_DIR + "/USERS.DAT") == users2) << "USERS.DAT: more or other bytes changed";

  std::string nodes = nodesBefore;
  const std::size_t r = (CALLER - 1) * f.NodeSize;
  nodes[r + f.NodeNameAt] = 11;
  nodes.replace(r + f.NodeNameAt + 1, 11, "Jane Dialup");
  if (f.NodeActivityAt >= 0) nodes[r + f.NodeActivityAt] = static_cast<char>(254);
  nodes[r + f.NodeTextAt] = 7;
  nodes.replace(r + f.NodeTextAt + 1, 7, "Glimbar");
  nodes[r + f.NodeStatusAt] = static_cast<char>(nodes[r + f.NodeStatusAt] | 2);
  EXPECT_TRUE(bbs.Read(DATA_DIR + "/MULTNODE.DAT") == nodes) << "MULTNODE.DAT: more or other bytes changed";
}

INSTANTIATE_TEST_SUITE_P(Versions, LaterBoard,
                         ::testing::Values(BoardCase{"V125", &support::RENEGADE_1_25, 45, 50,
                                                     "1.19 to 1.40 (RENEGADE.DAT says 1.25/DOS)"},
                                           // TLToday is the minutes left at logon: 90, of which the call
                                           // before the door used 45; the sysop's 5 are added to it.
                                           BoardCase{"Y2ka2", &support::RENEGADE_Y2KA2, 90, 95,
                                                     "04-05-96 to Y2Ka2 (by the files' sizes)"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Files the door cannot place: the call goes on to its hand-off, the mail shows 0, and neither
// file gets a byte.
TEST(UnknownBoard, CallGoesOnAndNeitherFileIsWritten) {
  Bbs bbs;
  std::string users = support::UsersDatBytes(support::demo::Users(), true);
  users.resize(users.size() + 100);  // no whole number of records of any layout
  bbs.Put(DATA_DIR + "/USERS.DAT", users);
  bbs.Write();
  const std::string nodesBefore = bbs.Read(DATA_DIR + "/MULTNODE.DAT");
  std::string stderrOut;
  ASSERT_NO_FATAL_FAILURE(CallWithF7(bbs, "0", &stderrOut));
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(2));
  EXPECT_TRUE(bbs.Read(DATA_DIR + "/USERS.DAT") == users);
  EXPECT_TRUE(bbs.Read(DATA_DIR + "/MULTNODE.DAT") == nodesBefore);
  EXPECT_EQ(stderrOut.find("writing rec"), std::string::npos);
  EXPECT_NE(
      bbs.Read("glimbar.log")
          .find(", Renegade files left alone: USERS.DAT's 4801 bytes and MULTNODE.DAT's 792 fit no layout "
                "the door knows\n"),
      std::string::npos)
      << bbs.Read("glimbar.log");
}

}  // namespace
}  // namespace e2e
