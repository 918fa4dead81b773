// Two nodes of one BBS start the door at the same moment: each marks its own record of the
// shared MULTNODE.DAT, and neither undoes the other's.
#include "e2e/glimbar_e2e.h"

namespace e2e {
namespace {

const std::string SECOND_DROP = "RG/NODEB";
// 43 characters: the node record holds the first 36.
const std::string LONG_NAME = "Second Caller With A Rather Long Name, Too";

// What marking node k's record must make of it: the caller's name (cut to 36), activity 254,
// "Glimbar" and status bit 2; every other byte as it was, the tails of the text fields included.
std::string Marked(std::string rec, const std::string& name) {
  std::string n = name.substr(0, 36);
  rec[support::NODE_NAME_OFFSET] = static_cast<char>(n.size());
  rec.replace(support::NODE_NAME_OFFSET + 1, n.size(), n);
  rec[support::NODE_ACTIVITY_OFFSET] = static_cast<char>(254);
  rec.replace(support::NODE_TEXT_OFFSET, 8, "\x07Glimbar");
  rec[support::NODE_STATUS_OFFSET] = static_cast<char>(rec[support::NODE_STATUS_OFFSET] | 2);
  return rec;
}

TEST(TwoNodes, MarkingMultnodeDatAtOnceLeavesBothRecordsRight) {
  Bbs bbs;
  // Both callers come in with one minute left, so each door marks its node and ends at once.
  support::DoorSysCall first = support::demo::LocalCall();
  first.Minutes = 1;
  support::DoorSysCall second = support::demo::LocalCall();
  second.Minutes = 1;
  second.Node = 2;
  second.UserName = LONG_NAME;
  bbs.Put(std::string(support::demo::LOCAL_DROP) + "/DOOR.SYS", support::DoorSysBytes(first));
  bbs.Put(SECOND_DROP + "/DOOR.SYS", support::DoorSysBytes(second));
  bbs.Put(DOOR_DIR + "/NODEB.CFG", support::ConfigBytes("GAP", "C:\\RG\\NODEB"));
  const std::string nodes = support::MultnodeDatBytes(support::demo::Nodes(), /*patterned=*/true);
  bbs.Write();

  const int R = support::NODE_RECORD_SIZE;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    bbs.Dir.Write(DATA_DIR + "/MULTNODE.DAT", nodes);
    Child a = support::Spawn(bbs.Door({"LOCAL.CFG", "MAIN.DAT", "1"}));
    Child b = support::Spawn(bbs.Door({"NODEB.CFG", "MAIN.DAT", "2"}));
    ASSERT_EQ(a.Wait(10000), 0) << a.StderrOut;
    ASSERT_EQ(b.Wait(10000), 0) << b.StderrOut;

    std::string after = bbs.Read(DATA_DIR + "/MULTNODE.DAT");
    ASSERT_EQ(after.size(), nodes.size());
    EXPECT_EQ(after.substr(0, R), Marked(nodes.substr(0, R), first.UserName));
    EXPECT_EQ(after.substr(R, R), Marked(nodes.substr(R, R), LONG_NAME));
    EXPECT_EQ(after.substr(2 * R), nodes.substr(2 * R));
    EXPECT_TRUE(bbs.Exists(bbs.Doit(1)));
    EXPECT_TRUE(bbs.Exists(bbs.Doit(2)));
  }
}

}  // namespace
}  // namespace e2e
