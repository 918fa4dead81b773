// Messages from other nodes during a remote call: left while the caller is at the menu, shown
// after the caller's next key in their one-, two- or many-line form, and deleted.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "e2e/glimbar_e2e.h"

namespace e2e {
namespace {

// 1 ONE   2 TWO
// 3 THREE 4 FOUR      (the bar starts on 3)
support::LayoutDesc SquareLayout() {
  support::LayoutDesc l = support::demo::Layout();
  l.BackgroundFile = "";
  l.BottomFile = "";
  l.DefaultButton = 3;
  l.Buttons.clear();
  struct {
    const char* Title;
    int X, Y, Down, Right, Up, Left;
    const char* Key;
  } square[] = {{"ONE", 5, 3, 3, 2, 0, 0, "M"},
                {"TWO", 20, 3, 4, 0, 0, 1, "F"},
                {"THREE", 5, 5, 0, 4, 1, 0, "L"},
                {"FOUR", 20, 5, 0, 0, 2, 3, "G"}};
  for (const auto& s : square) {
    support::LayoutButton b;
    b.Title = s.Title;
    b.MenuName = "MAIN";
    b.CommandKey = s.Key;
    b.X = s.X, b.Y = s.Y, b.Down = s.Down, b.Right = s.Right, b.Up = s.Up, b.Left = s.Left;
    b.NormalFg = 7, b.NormalBg = 0, b.HighFg = 14, b.HighBg = 1;
    l.Buttons.push_back(b);
  }
  return l;
}

const std::string HIGH = support::AnsiColor(0x1E);
const std::string YELLOW = "\x1b[0;1;33;40m";
const std::string EOL = "\x1b[0;37;40m\r\n" + YELLOW;

// A remote call on the square on node 2, the bar moved once to FOUR: the door has had its first
// look for a message, with nothing there.
void CallAtFour(Bbs& bbs, Modem& modem, std::optional<Child>& door) {
  door.emplace(support::Spawn(bbs.Door({"REMOTE.CFG", "SQUARE.DAT", "2"}, {modem.Env()})));
  ASSERT_TRUE(modem.WaitFor(HIGH + "THREE", 10000)) << door->StderrOut;
  modem.Send("6");
  ASSERT_TRUE(modem.WaitFor(HIGH + "FOUR", 5000));
}

// Another node leaves its message for node 2, whole: written aside, then renamed into place.
void LeaveMessage(Bbs& bbs, const std::string& dataDir, const std::string& text) {
  bbs.Dir.Write(dataDir + "/part.tmp", text);
  const std::string dir = bbs.Dir.Path + "/" + dataDir;
  ASSERT_EQ(std::rename((dir + "/part.tmp").c_str(), (dir + "/MESSAGE.2").c_str()), 0);
}

// The caller chooses the bar's button; the door ends well.
void ChooseAndEnd(Modem& modem, Child& door) {
  modem.Send("\r");
  modem.ReadToEnd(5000);
  EXPECT_EQ(door.Wait(10000), 0) << door.StderrOut;
}

// A one-line message left in dataDir while the bar is on FOUR: the caller's next key ("8") shows
// it, the bar goes on to TWO, and the file is gone; then the call ends.
void ShownAtTheNextKeyAndDeleted(Bbs& bbs, Modem& modem, Child& door, const std::string& dataDir) {
  ASSERT_NO_FATAL_FAILURE(LeaveMessage(bbs, dataDir, "Node 1: lunch?\r\n"));
  modem.Send("8");
  ASSERT_TRUE(modem.WaitFor(YELLOW + "\x1b[22;1HNode 1: lunch?" + EOL, 5000)) << modem.In;
  ASSERT_TRUE(modem.WaitFor(HIGH + "TWO", 5000));
  EXPECT_FALSE(bbs.Exists(dataDir + "/MESSAGE.2"));
  ChooseAndEnd(modem, door);
}

struct MessageCase {
  const char* Name;
  std::vector<std::string> Lines;
  std::string Shown;  // what the caller gets for it
  bool Prompt;        // waits for ENTER, then the menu again on the default button
  const char* Chosen;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.Name; }

class NodeMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(NodeMessages, ShowAfterTheCallersNextKeyOnceAndAreDeleted) {
  const MessageCase& c = GetParam();
  Bbs bbs;
  bbs.Put(DOOR_DIR + "/SQUARE.DAT", support::LayoutBytes(SquareLayout()));
  bbs.Write();
  Modem modem;
  std::optional<Child> door;
  ASSERT_NO_FATAL_FAILURE(CallAtFour(bbs, modem, door));

  // Another node leaves the message, whole, while the door waits for the caller.
  ASSERT_NO_FATAL_FAILURE(LeaveMessage(bbs, DATA_DIR, support::DosLines(c.Lines)));
  modem.Quiet(300);
  EXPECT_EQ(modem.In.find(c.Shown), std::string::npos) << "shown before the caller's key";

  modem.Send("8");
  ASSERT_TRUE(modem.WaitFor(c.Shown, 5000)) << modem.In;
  if (c.Prompt) {
    modem.Send("x\r");
    // The menu again, the bar on the default button, and the "8" taken from there.
    ASSERT_TRUE(modem.WaitFor(HIGH + "ONE", 5000));
  } else {
    ASSERT_TRUE(modem.WaitFor(HIGH + "TWO", 5000));
  }
  EXPECT_FALSE(bbs.Exists(DATA_DIR + "/MESSAGE.2"));
  std::size_t after = modem.In.size();
  ChooseAndEnd(modem, *door);
  EXPECT_EQ(modem.In.find(c.Lines[0], after), std::string::npos) << "shown twice";
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), ExpectedDoit(support::demo::MainMenu(), c.Chosen, false, "MAIN"));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NodeMessages,
    ::testing::Values(
        MessageCase{"One", {"Node 1: lunch?"}, YELLOW + "\x1b[22;1HNode 1: lunch?" + EOL, false, "F"},
        MessageCase{"Two",
                    {"Node 1: lunch?", "Meet at noon"},
                    YELLOW + "\x1b[21;1HNode 1: lunch?" + EOL + YELLOW + "\x1b[22;1HMeet at noon" + EOL,
                    false,
                    "F"},
        MessageCase{"Three",
                    {"Node 1: lunch?", "Meet at noon", "Bring the disks"},
                    YELLOW + "Node 1: lunch?" + EOL + YELLOW + "Meet at noon" + EOL + YELLOW +
                        "Bring the disks" + EOL + EOL + EOL + std::string(23, ' ') +
                        "Press  < ENTER >  To Continue ",
                    true,
                    "M"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The layout names the data directory in another case than the disk has it (a layout made on DOS):
// the door still learns of a message renamed into place there and shows it after the next key.
TEST(NodeMessageArrival, InADataDirectoryNamedInAnotherCase) {
  Bbs bbs;
  support::LayoutDesc layout = SquareLayout();
  layout.DataPath = "C:\\rg\\data";
  bbs.Put(DOOR_DIR + "/SQUARE.DAT", support::LayoutBytes(layout));
  bbs.Write();
  Modem modem;
  std::optional<Child> door;
  ASSERT_NO_FATAL_FAILURE(CallAtFour(bbs, modem, door));
  ShownAtTheNextKeyAndDeleted(bbs, modem, *door, DATA_DIR);
}

// Another node writes its message in two pieces, the file open between them: the first piece is
// not taken for the whole message (shown and deleted, the rest lost); the message is shown whole
// at the caller's next key once its writer has closed it.
TEST(NodeMessageArrival, WrittenInPiecesItIsShownWholeOnceItsWriterClosesIt) {
  Bbs bbs;
  bbs.Put(DOOR_DIR + "/SQUARE.DAT", support::LayoutBytes(SquareLayout()));
  bbs.Write();
  Modem modem;
  std::optional<Child> door;
  ASSERT_NO_FATAL_FAILURE(CallAtFour(bbs, modem, door));

  const std::string file = bbs.Dir.Path + "/" + DATA_DIR + "/MESSAGE.2";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string first = "Node 1: lunch?\r\n", second = "Meet at noon\r\n";
  ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  modem.Send("8");  // the door looks before it moves the bar
  ASSERT_TRUE(modem.WaitFor(HIGH + "TWO", 5000));
  EXPECT_EQ(modem.In.find("Node 1: lunch?"), std::string::npos) << "shown while still being written";
  EXPECT_TRUE(bbs.Exists(DATA_DIR + "/MESSAGE.2")) << "deleted while still being written";

  ASSERT_EQ(write(fd, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  ASSERT_EQ(close(fd), 0);
  modem.Send("2");
  ASSERT_TRUE(modem.WaitFor(
      YELLOW + "\x1b[21;1HNode 1: lunch?" + EOL + YELLOW + "\x1b[22;1HMeet at noon" + EOL, 5000))
      << modem.In;
  ASSERT_TRUE(modem.WaitFor(HIGH + "FOUR", 5000));
  EXPECT_FALSE(bbs.Exists(DATA_DIR + "/MESSAGE.2"));
  ChooseAndEnd(modem, *door);
}

// The data directory is a symbolic link, re-pointed while the caller sits at the menu (a sysop
// moving the BBS's data to another disk): a message left in the new directory is shown at the
// caller's next key, as in the directory the call began with.
TEST(NodeMessageArrival, InADataDirectoryWhoseLinkIsRePointedDuringTheCall) {
  Bbs bbs;
  bbs.Put(DOOR_DIR + "/SQUARE.DAT", support::LayoutBytes(SquareLayout()));
  bbs.Write();
  const std::string data = bbs.Dir.Path + "/" + DATA_DIR;
  ASSERT_EQ(std::rename(data.c_str(), (data + ".A").c_str()), 0);
  std::filesystem::copy(data + ".A", data + ".B", std::filesystem::copy_options::recursive);
  ASSERT_EQ(symlink("DATA.A", data.c_str()), 0);
  Modem modem;
  std::optional<Child> door;
  ASSERT_NO_FATAL_FAILURE(CallAtFour(bbs, modem, door));

  ASSERT_EQ(symlink("DATA.B", (data + ".link").c_str()), 0);
  ASSERT_EQ(std::rename((data + ".link").c_str(), data.c_str()), 0);
  ShownAtTheNextKeyAndDeleted(bbs, modem, *door, DATA_DIR + ".B");
}

}  // namespace
}  // namespace e2e
