// A caller who types far ahead: 64 KB sent from the moment the door opens the line, while it
// starts up and paints. Every key must be read once and in order, and the flow-control bytes
// XON and XOFF must never act as keys. And a caller whose keypad sends application-mode keys.
#include "e2e/glimbar_e2e.h"

namespace e2e {
namespace {

constexpr int FIVE = 5;
// Neighbours of buttons 1-5 per direction. They are permutations that do not commute, so the
// order of the keys decides where the bar goes, and the repaints show every step.
constexpr int DOWN[FIVE] = {2, 3, 4, 5, 1};
constexpr int RIGHT[FIVE] = {2, 1, 3, 4, 5};
constexpr int UP[FIVE] = {3, 1, 5, 2, 4};
constexpr int LEFT[FIVE] = {5, 4, 1, 3, 2};
const char* const KEYS[FIVE] = {"M", "F", "L", "G", "*"};  // entries of the demo's MAIN.MNU

const std::string HIGH = support::AnsiColor(0x1E);

support::LayoutDesc FlowLayout() {
  support::LayoutDesc l = support::demo::Layout();
  l.BackgroundFile = "";
  l.BottomFile = "";
  l.Buttons.clear();
  for (int i = 0; i < FIVE; ++i) {
    support::LayoutButton b;
    b.Title = "B" + std::to_string(i + 1);
    b.MenuName = "MAIN";
    b.CommandKey = KEYS[i];
    b.X = i < 3 ? 10 : 30;
    b.Y = 5 + 2 * (i % 3);
    b.Down = DOWN[i];
    b.Right = RIGHT[i];
    b.Up = UP[i];
    b.Left = LEFT[i];
    b.NormalFg = 7, b.NormalBg = 0, b.HighFg = 14, b.HighBg = 1;
    l.Buttons.push_back(b);
  }
  return l;
}

// Where a key takes the bar from button `at`; 0 when it is no direction key.
int Move(int at, char key) {
  switch (key) {
    case '2':
    case 'B':
    case ' ':
      return DOWN[at - 1];
    case '6':
    case 'C':
      return RIGHT[at - 1];
    case '8':
    case 'A':
      return UP[at - 1];
    case '4':
    case 'D':
      return LEFT[at - 1];
  }
  return 0;
}

// Bytes a remote caller may send that the menu ignores: anything but the direction keys, ENTER,
// "?", the grave accent and the two flow-control bytes.
bool Ignored(unsigned char c) {
  return !Move(1, static_cast<char>(c)) && c != 13 && c != '?' && c != '`' && c != 0x11 && c != 0x13;
}

TEST(CallerTypesAhead, SixtyFourKilobytesAreReadOnceInOrderAndXonXoffAreNoKeys) {
  // Every 32 bytes: one direction key, some bytes the menu ignores, and an XOFF ... XON pair
  // with an ignored byte between them (which also ends the XOFF).
  std::string stream;
  std::vector<int> want = {1};  // the bar starts on the default button
  unsigned seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  const char directions[] = "2468ABCD ";
  int at = 1;
  while (stream.size() < 64 * 1024) {
    char key = directions[next() % 9];
    at = Move(at, key);
    want.push_back(at);
    std::string block(1, key);
    while (block.size() < 32) {
      unsigned char c = static_cast<unsigned char>(next() & 0xFF);
      if (block.size() == 10) block += '\x13';
      if (block.size() == 13) block += '\x11';
      if (Ignored(c)) block += static_cast<char>(c);
    }
    stream += block.substr(0, 32);
  }
  want.push_back(at);  // ENTER's pass repaints the bar where it stands

  Bbs bbs;
  bbs.Put(DOOR_DIR + "/FLOW.DAT", support::LayoutBytes(FlowLayout()));
  bbs.Write();
  Modem modem;
  Child door = support::Spawn(bbs.Door({"REMOTE.CFG", "FLOW.DAT", "2"}, {modem.Env()}));
  ASSERT_TRUE(modem.WaitRaw(10000)) << "the door never put its line in raw mode; " << door.StderrOut;
  ASSERT_TRUE(modem.Pump(stream + "\r", 60000)) << door.StderrOut;
  modem.ReadToEnd(60000);
  EXPECT_EQ(door.Wait(10000), 0) << door.StderrOut;

  // The bar's path, as the caller saw it repainted.
  std::vector<int> seen;
  for (std::size_t p = modem.In.find(HIGH); p != std::string::npos; p = modem.In.find(HIGH, p + 1)) {
    std::size_t t = p + HIGH.size();
    if (t + 1 < modem.In.size() && modem.In[t] == 'B') seen.push_back(modem.In[t + 1] - '0');
  }
  ASSERT_EQ(seen.size(), want.size());
  EXPECT_EQ(seen, want);
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), ExpectedDoit(support::demo::MainMenu(), KEYS[at - 1], false, "MAIN"));
}

// A terminal in keypad mode (minicom, or any that sends the keypad in application mode): the keypad
// digits as ESC O and a letter, the cursor keys as ESC O A-D, keypad ENTER as ESC O M. Each key is
// written as its ESC and then its rest, as a slow line may deliver it.
TEST(CallerInKeypadMode, KeypadKeysMoveTheBarAndKeypadEnterChooses) {
  struct Key {
    char Letter;  // after ESC O
    char Means;   // the key it stands for
  };
  const Key keys[] = {{'r', '2'}, {'r', '2'}, {'v', '6'}, {'x', '8'}, {'t', '4'}, {'t', '4'}, {'r', '2'},
                      {'v', '6'}, {'x', '8'}, {'x', '8'}, {'B', 'B'}, {'C', 'C'}, {'A', 'A'}, {'D', 'D'}};
  Bbs bbs;
  bbs.Put(DOOR_DIR + "/FLOW.DAT", support::LayoutBytes(FlowLayout()));
  bbs.Write();
  Modem modem;
  Child door = support::Spawn(bbs.Door({"REMOTE.CFG", "FLOW.DAT", "2"}, {modem.Env()}));
  ASSERT_TRUE(modem.WaitFor(HIGH + "B1", 10000)) << door.StderrOut;
  std::vector<int> want = {1};
  int at = 1;
  for (const Key& k : keys) {
    modem.Send("\x1b");
    modem.Send(std::string("O") + k.Letter);
    at = Move(at, k.Means);
    want.push_back(at);
  }
  modem.Send("\x1b");
  modem.Send("OM");
  want.push_back(at);  // ENTER's pass repaints the bar where it stands
  modem.ReadToEnd(10000);
  EXPECT_EQ(door.Wait(10000), 0) << door.StderrOut;

  std::vector<int> seen;
  for (std::size_t p = modem.In.find(HIGH); p != std::string::npos; p = modem.In.find(HIGH, p + 1)) {
    std::size_t t = p + HIGH.size();
    if (t + 1 < modem.In.size() && modem.In[t] == 'B') seen.push_back(modem.In[t + 1] - '0');
  }
  EXPECT_EQ(seen, want);
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), ExpectedDoit(support::demo::MainMenu(), KEYS[at - 1], false, "MAIN"));
}

}  // namespace
}  // namespace e2e
