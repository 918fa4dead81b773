// The editor's loader and saver: what a file loads as, what a save writes, how file errors end, a
// golden saved file, and the round trip of any layout the editor can hold.
//
// The golden file tests/golden/editor_saved_layout.dat is rewritten only on purpose:
//   GLIM_UPDATE_GOLDEN=1 build/editor_state_test --gtest_filter='EditorLayout.Golden*'
// and the change is then reviewed as a diff.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "common/errors.h"
#include "common/strings.h"
#include "editor/edstate.h"
#include "platform/screen.h"
#include "support/pty.h"

namespace {

using editor::Editor;

// Builds eleven lines: seven settings in the order path, background, data path, default button,
// bottom file, mouse flag and fallback menu, then four blank ones. Tests that compare a whole
// saved file rely on the save writing the same eleven.
std::string Header(const std::string& line2 = "BACK.ANS", const std::string& line4 = "1") {
  return "C:\\RG\\MENUS\r\n" + line2 + "\r\nC:\\RG\\DATA\r\n" + line4 +
         "\r\nBOTTOM.TXT\r\nY\r\nMAIN\r\n\r\n\r\n\r\n\r\n";
}

// A button takes five lines: three blank ones, the title and the data line.
std::string Record(const std::string& title, const std::string& data) {
  return "\r\n\r\n\r\n" + title + "\r\n" + data + "\r\n";
}

// The 47 columns are: menu name 1-10, X 11-12, Y 13-14, neighbours 17-24 as Down, Right, Up, Left
// with two columns each, command key 27-36, four colours 37-44, pause flag 47. The columns between
// are blank.
const char* const FULL_DATA = "MAIN      0503  02030401  M         14010104  Y";

class EditorLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    editor::EditorReset();
    platform::ScreenReset();
  }
  // Takes the button number, which counts from 1, and returns it read-only; tests that change a
  // button index Editor.Layout.Buttons from 0 themselves.
  const common::Button& B(int n) { return Editor.Layout.Buttons[n - 1]; }
};

TEST_F(EditorLayout, ZeroLengthFileIsOneEmptyButton) {
  editor::LayoutFromBytes("");
  const common::LayoutSettings& s = Editor.Layout.Settings;
  EXPECT_EQ(s.MnuPath, "");
  EXPECT_EQ(s.FallbackMenu, "");
  EXPECT_EQ(s.MouseFlag, "");
  // A missing line counts as an empty one, and an empty number loads as 0.
  EXPECT_EQ(s.DefaultButton, 0);
  EXPECT_EQ(Editor.Layout.ButtonCount, 1);
  EXPECT_EQ(B(1).Title, "");
  EXPECT_EQ(B(1).MenuName, "");
  EXPECT_EQ(B(1).Down, 0);
}

TEST_F(EditorLayout, FortyRecordsLoadThirtyThreeAndSaveThirtyThree) {
  std::string bytes = Header();
  for (int i = 1; i <= 40; ++i) bytes += Record("B" + std::to_string(i), FULL_DATA);
  editor::LayoutFromBytes(bytes);
  EXPECT_EQ(Editor.Layout.ButtonCount, 33);
  EXPECT_EQ(B(33).Title, "B33");
  // Record 34 must not leave anything in the slot after the last loaded button.
  EXPECT_EQ(B(34).Title, "");
  std::string saved = editor::LayoutBytes();
  EXPECT_NE(saved.find("\r\nB33\r\n"), std::string::npos);
  EXPECT_EQ(saved.find("\r\nB34\r\n"), std::string::npos);
  // Comparing the whole file also proves that nothing follows the last record.
  EXPECT_EQ(
      saved, Header() + [] {
        std::string r;
        for (int i = 1; i <= 33; ++i) r += Record("B" + std::to_string(i), FULL_DATA);
        return r;
      }());
}

TEST_F(EditorLayout, HeaderLinesTwoToFiveLoseTheirBlanksOneAndSevenKeepThem) {
  editor::LayoutFromBytes(
      " C:\\RG MENUS \r\nBACK GROUND.ANS\r\nC:\\ RG\r\n1 2\r\n BOT.TXT\r\nYES\r\n MAIN \r\n");
  const common::LayoutSettings& s = Editor.Layout.Settings;
  EXPECT_EQ(s.MnuPath, " C:\\RG MENUS ");
  EXPECT_EQ(s.BackgroundFile, "BACKGROUND.ANS");
  EXPECT_EQ(s.DataPath, "C:\\RG");
  // The blank goes before the number is read, so "1 2" is 12 and not 1.
  EXPECT_EQ(s.DefaultButton, 12);
  EXPECT_EQ(s.BottomFile, "BOT.TXT");
  // Only the first character of the line is kept.
  EXPECT_EQ(s.MouseFlag, "Y");
  EXPECT_EQ(s.FallbackMenu, " MAIN ");
}

TEST_F(EditorLayout, TildesLoadAsBlanksAndTypedTildesSaveAsBlanks) {
  editor::LayoutFromBytes(Header() + Record("GOOD~BYE", FULL_DATA));
  EXPECT_EQ(B(1).Title, "GOOD BYE");
  Editor.Layout.Buttons[0].Title = "~~MAIN~~";  // as the title prompt stores it
  std::string saved = editor::LayoutBytes();
  // The search runs on into the data line, so it also shows that the two blanks on each side are
  // neither trimmed nor moved.
  EXPECT_NE(saved.find("\r\n  MAIN  \r\nMAIN      0503"), std::string::npos);
}

struct DataLineCase {
  // Becomes part of the test's name, where only letters, digits and underscores are allowed.
  const char* Name;
  const char* Data;
  int Down, Right, Up, Left;
  const char* CommandKey;
  const char* NormalFg;
  const char* PauseFlag;
};

// GoogleTest finds this by argument lookup and prints the case's name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const DataLineCase& c, std::ostream* os) { *os << c.Name; }

// EditorLayout brings the reset before each case, and WithParamInterface adds GetParam to a
// fixture that is already a test class.
class EditorDataLine : public EditorLayout, public ::testing::WithParamInterface<DataLineCase> {};

TEST_P(EditorDataLine, FieldsComeFromTheirColumns) {
  const DataLineCase& c = GetParam();
  editor::LayoutFromBytes(Header() + Record("T", c.Data));
  EXPECT_EQ(B(1).Down, c.Down);
  EXPECT_EQ(B(1).Right, c.Right);
  EXPECT_EQ(B(1).Up, c.Up);
  EXPECT_EQ(B(1).Left, c.Left);
  EXPECT_EQ(B(1).CommandKey, c.CommandKey);
  EXPECT_EQ(B(1).NormalFg, c.NormalFg);
  EXPECT_EQ(B(1).PauseFlag, c.PauseFlag);
}

// Each neighbour is read from its own two columns: "2 " is no number and gives 0, " 2" gives 2,
// "-1" gives -1 and "$F" is hexadecimal, 15. Fields past the end of a short line are empty or 0. A
// command key the line ends in stays "M", while a full line gives all ten columns with their
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorDataLine,
    ::testing::Values(
        DataLineCase{"Full", FULL_DATA, 2, 3, 4, 1, "M         ", "14", "Y"},
        DataLineCase{"CutAfterColumn20", "MAIN      0503  0203", 2, 3, 0, 0, "", "", ""},
        DataLineCase{"DigitThenBlankIsZero", "MAIN      0503  2 3 4 1   M", 0, 0, 0, 0, "M", "", ""},
        DataLineCase{"BlankThenDigitIsTheDigit", "MAIN      0503   2 3 4 1  M", 2, 3, 4, 1, "M", "", ""},
        DataLineCase{"LongLineRestIgnored", "MAIN      0503  02030401  M         14010104  YES", 2, 3, 4, 1,
                     "M         ", "14", "Y"},
        DataLineCase{"NegativeNeighbourLoads", "MAIN      0503  -1-9+3$F", -1, -9, 3, 15, "", "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EditorLayout, FourLetterMenuNameKeepsTheColumns) {
  editor::LayoutFromBytes(Header() + Record("T", FULL_DATA));
  Editor.Layout.Buttons[0].MenuName = "MSGS";  // the menu prompt stores what was typed
  std::string line = common::FormatDataLine(B(1));
  // The four letters are filled out to ten columns, so X still starts in column 11. Without that,
  // every later field would load from the wrong place.
  EXPECT_EQ(line.substr(0, 12), "MSGS      05");
  EXPECT_EQ(line.size(), 47u);
}

TEST_F(EditorLayout, NewEmptyButtonSavesBlanksWithZeroNeighbours) {
  editor::LayoutFromBytes(Header() + Record("T", FULL_DATA));
  // Raising the count is enough to add a button; its slot still holds the empty values from the
  // load.
  Editor.Layout.ButtonCount = 2;  // as the A command adds it
  std::string saved = editor::LayoutBytes();
  // 16 blanks cover menu name, X, Y and a gap; 22 cover a gap, the key, the colours and another
  // gap. The empty pause flag adds nothing, so the line has 46 columns instead of 47.
  std::string expected = std::string(16, ' ') + "00000000" + std::string(22, ' ');
  EXPECT_EQ(saved.substr(saved.size() - expected.size() - 2), expected + "\r\n");
}

// A neighbour has two columns, so only 0 to 99 fit. Writing 100 or -32768 in full would push the
// later fields out of their columns; 0 keeps the line at 47.
TEST_F(EditorLayout, NeighboursTheFileCannotHoldAreSavedAsZero) {
  editor::LayoutFromBytes(Header() + Record("T", FULL_DATA));
  common::Button& b = Editor.Layout.Buttons[0];
  b.Down = -1;
  b.Right = 100;
  b.Up = 99;
  b.Left = -32768;
  std::string line = common::FormatDataLine(b);
  EXPECT_EQ(line.size(), 47u);
  EXPECT_EQ(line.substr(16, 8), "00009900");
}

// ---- files ----

class EditorFiles : public EditorLayout {
 protected:
  // GoogleTest makes a new fixture object for each test, so each test has a tree of its own.
  support::TempTree tree;
};

TEST_F(EditorFiles, LoadsTheNamedFileAndSavesItBack) {
  std::string bytes = Header() + Record("ONE", FULL_DATA) + Record("TWO", FULL_DATA);
  Editor.FileName = tree.Write("MAIN.DAT", bytes);
  editor::LoadLayout();
  EXPECT_EQ(Editor.Layout.ButtonCount, 2);
  EXPECT_EQ(B(2).Title, "TWO");
  Editor.Layout.Buttons[1].Title = "CHANGED";
  editor::SaveLayout();
  EXPECT_EQ(tree.Read("MAIN.DAT"), Header() + Record("ONE", FULL_DATA) + Record("CHANGED", FULL_DATA));
  char row[platform::SCREEN_COLS];
  // The save leaves its message at the start of row 2. The mask on the next check drops the
  // background and keeps the foreground.
  EXPECT_EQ(platform::ScreenRowChars(2, row).substr(0, 7), "SAVING ");
  EXPECT_EQ(platform::ScreenAttrAt(1, 2) & 0x0F, 10);  // light green
}

// One layout shared by several nodes through links: saving through one link writes the shared
// file and leaves every link in place, so the other nodes see the change too.
TEST_F(EditorFiles, SavingThroughALinkWritesTheLinkedLayoutAndKeepsTheLink) {
  std::string bytes = Header() + Record("ONE", FULL_DATA);
  std::string shared = tree.Write("SHARED/MAIN.DAT", bytes);
  mkdir((tree.Path + "/NODE1").c_str(), 0755);
  mkdir((tree.Path + "/NODE2").c_str(), 0755);
  // A relative target is resolved from the directory that holds the link, here NODE1, hence the
  // "..". The second link uses the path that Write returned.
  ASSERT_EQ(symlink("../SHARED/MAIN.DAT", (tree.Path + "/NODE1/MAIN.DAT").c_str()), 0);
  ASSERT_EQ(symlink(shared.c_str(), (tree.Path + "/NODE2/MAIN.DAT").c_str()), 0);
  Editor.FileName = tree.Path + "/NODE1/MAIN.DAT";
  editor::LoadLayout();
  Editor.Layout.Buttons[0].Title = "CHANGED";
  editor::SaveLayout();
  const std::string saved = Header() + Record("CHANGED", FULL_DATA);
  EXPECT_EQ(tree.Read("SHARED/MAIN.DAT"), saved);
  // Had the save put a new file in place of the link, the shared file and this second link would
  // still show the old title.
  EXPECT_EQ(tree.Read("NODE2/MAIN.DAT"), saved);
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report the shared file.
  ASSERT_EQ(lstat((tree.Path + "/NODE1/MAIN.DAT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A layout a Linux editor saved with LF line ends loads every button, and saving it keeps them
// all (with CR LF), where it used to load as one button and lose the rest.
TEST_F(EditorFiles, LinuxLineEndsLoadEveryButtonAndTheSaveKeepsThem) {
  std::string bytes =
      Header() + Record("ONE", FULL_DATA) + Record("TWO", FULL_DATA) + Record("THREE", FULL_DATA);
  // Dropping each CR leaves the same lines with LF ends. The original bytes are kept as the
  // expected result of the save.
  std::string lf;
  for (char c : bytes)
    if (c != '\r') lf += c;
  Editor.FileName = tree.Write("MAIN.DAT", lf);
  editor::LoadLayout();
  EXPECT_EQ(Editor.Layout.ButtonCount, 3);
  EXPECT_EQ(B(3).Title, "THREE");
  editor::SaveLayout();
  EXPECT_EQ(tree.Read("MAIN.DAT"), bytes);
}

// Code 2 is a file missing from an existing directory, code 3 a missing directory.
TEST_F(EditorFiles, FileErrorsAreRunTimeErrorsWithTheDosNumber) {
  struct Case {
    std::string Name;
    int Code;
  } cases[] = {
      {tree.Path + "/NONE.DAT", 2},
      {tree.Path + "/NODIR/MAIN.DAT", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Editor.FileName = c.Name;
    // A load that returns normally reaches ADD_FAILURE; an exception of another type is not caught
    // here and fails the test as well.
    try {
      editor::LoadLayout();
      ADD_FAILURE() << "loaded a missing file";
    } catch (const common::RunTimeError& e) {
      EXPECT_EQ(e.Code, c.Code);
      EXPECT_NE(common::RunTimeErrorLine(e).find(std::to_string(c.Code)), std::string::npos);
    }
    EXPECT_FALSE(tree.Exists("NONE.DAT"));  // never created
  }
}

TEST_F(EditorFiles, ASaveThatFailsIsARunTimeError) {
  Editor.FileName = tree.Path + "/NODIR/MAIN.DAT";
  // The layout comes from memory, so the only file access that can fail here is the save.
  editor::LayoutFromBytes(Header());
  try {
    editor::SaveLayout();
    ADD_FAILURE() << "saved into a missing directory";
  } catch (const common::RunTimeError& e) {
    EXPECT_EQ(e.Code, 3);
  }
}

// ---- golden ----

TEST_F(EditorLayout, GoldenSavedLayout) {
  // The records mix the special cases: a blank in the background name, tildes and outer blanks in
  // titles, and a data line that ends after X.
  editor::LayoutFromBytes(Header("BACK GROUND.ANS", "3") + Record("~~MAIN~~", FULL_DATA) +
                          Record(" Message Base ", "MSG       2005  03040102  R         15010104") +
                          Record("Files", "FILE      40"));
  common::LayoutSettings& s = Editor.Layout.Settings;
  s.MouseFlag = "N";
  Editor.Layout.Buttons[1].Title = "Message~Base";
  Editor.Layout.Buttons[1].MenuName = "MSG";
  Editor.Layout.Buttons[1].Left = -3;  // only a hand-edited file gives one; saved as 00
  Editor.Layout.ButtonCount = 4;       // a fourth button added and left empty
  std::string saved = editor::LayoutBytes();

  const std::string path = std::string(SOURCE_DIR) + "/tests/golden/editor_saved_layout.dat";
  // A run that rewrites the file has compared nothing, so it is reported as skipped and not as
  // passed.
  if (std::getenv("GLIM_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << saved;
    GTEST_SKIP() << "golden file rewritten: " << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing " << path;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(saved, golden.str());
}

// ---- round trip ----

// Any value the editor can hold: loaded from a file (every byte but CR, LF and Ctrl-Z, which end a
// line or the file) or typed (printable bytes only).
class Generator {
 public:
  // The standard fixes the output of mt19937 for a given seed, so a failing round comes back on
  // the next run.
  explicit Generator(std::uint32_t seed) : rng_(seed) {}
  // Gives 0 to n - 1; n must not be 0. The plain remainder is used because the results of the
  // standard distributions may differ between libraries.
  std::uint32_t Below(std::uint32_t n) { return rng_() % n; }
  common::Text Bytes(std::size_t maxLen) {
    common::Text t;
    // A quarter of the texts are empty at once; the others have 0 to maxLen bytes, both ends
    // included.
    std::size_t len = Below(4) == 0 ? 0 : Below(static_cast<std::uint32_t>(maxLen) + 1);
    while (t.size() < len) {
      char c;
      // Half of the draws are blanks or tildes, since those are the characters that loading and
      // saving change.
      switch (Below(4)) {
        case 0:
          c = ' ';
          break;
        case 1:
          c = '~';
          break;
        default:
          c = static_cast<char>(Below(256));
          break;
      }
      // A line or file end is drawn again without being stored, so the text still reaches its full
      // length.
      if (c == 13 || c == 10 || c == 26) continue;
      t.push_back(c);
    }
    return t;
  }

 private:
  std::mt19937 rng_;
};

void RandomLayout(Generator& g, common::LayoutFile& l) {
  // Starts from an empty layout, so slots past the new count keep nothing from the round before.
  l = common::LayoutFile{};
  common::LayoutSettings& s = l.Settings;
  s.MnuPath = g.Bytes(255);
  s.BackgroundFile = g.Bytes(255);
  s.DataPath = g.Bytes(255);
  // Covers the whole 16-bit range: 40000, for example, becomes -25536.
  s.DefaultButton = static_cast<std::int16_t>(g.Below(65536));
  s.BottomFile = g.Bytes(255);
  s.MouseFlag = g.Bytes(1);
  s.FallbackMenu = g.Bytes(255);
  // At least 1, because even an empty file loads as one button.
  l.ButtonCount = 1 + static_cast<int>(g.Below(common::MAX_BUTTONS));
  for (int n = 0; n < l.ButtonCount; ++n) {
    common::Button& b = l.Buttons[n];
    b.Title = g.Bytes(79);
    // Often longer than its ten columns, so the cut is tried too.
    b.MenuName = g.Bytes(79);
    b.X = g.Bytes(2);
    b.Y = g.Bytes(2);
    // Half of the values fit the two columns and the other half come from the full range, where
    // few do. Right runs from -10 to 99.
    b.Down = static_cast<std::int16_t>(g.Below(2) ? g.Below(100) : g.Below(65536));
    b.Right = static_cast<std::int16_t>(g.Below(110)) - 10;
    b.Up = static_cast<std::int16_t>(g.Below(100));
    b.Left = static_cast<std::int16_t>(g.Below(65536));
    b.CommandKey = g.Bytes(10);
    b.NormalFg = g.Bytes(2);
    b.NormalBg = g.Bytes(2);
    b.HighFg = g.Bytes(2);
    b.HighBg = g.Bytes(2);
    b.PauseFlag = g.Bytes(1);
  }
}

// What a fixed column of w characters gives back: a longer text is cut, a shorter one filled out.
// The saved line reaches past the colours even when the pause flag is empty, so every field before
// the flag loads at its full width.
common::Text Width(const common::Text& t, std::size_t w) {
  common::Text r = t.substr(0, w);
  r.resize(w);
  return r;
}

// The value a neighbour has after a save and a load: 99 stays 99, while 100 and -1 become 0.
std::int16_t Fits(std::int16_t n) { return n >= 0 && n <= 99 ? n : 0; }

TEST(EditorRoundTrip, SavedAndLoadedAgainGivesThePromisedValues) {
  Generator g(20261222);
  auto held = std::make_unique<common::LayoutFile>();
  for (int round = 0; round < 300; ++round) {
    RandomLayout(g, *held);
    editor::EditorReset();
    // The editor works on a copy, because the load below overwrites Editor.Layout and held must
    // keep the values to compare with.
    editor::Editor.Layout = *held;
    std::string saved = editor::LayoutBytes();
    editor::LayoutFromBytes(saved);
    // A reference to the live layout, so these comparisons have to come before the next load.
    const common::LayoutFile& got = editor::Editor.Layout;
    const common::LayoutSettings& hs = held->Settings;
    const common::LayoutSettings& gs = got.Settings;
    SCOPED_TRACE("round " + std::to_string(round));
    // With a different count the button comparisons below would mean nothing, so the test ends
    // here.
    ASSERT_EQ(got.ButtonCount, held->ButtonCount);
    EXPECT_EQ(gs.MnuPath, hs.MnuPath);
    EXPECT_EQ(gs.BackgroundFile, common::StripChar(hs.BackgroundFile, ' '));
    EXPECT_EQ(gs.DataPath, common::StripChar(hs.DataPath, ' '));
    // The header number has a line to itself and no fixed width, so negative and five-digit values
    // survive, unlike the neighbours.
    EXPECT_EQ(gs.DefaultButton, hs.DefaultButton);
    EXPECT_EQ(gs.BottomFile, common::StripChar(hs.BottomFile, ' '));
    EXPECT_EQ(gs.MouseFlag, hs.MouseFlag);
    EXPECT_EQ(gs.FallbackMenu, hs.FallbackMenu);
    for (int n = 0; n < held->ButtonCount; ++n) {
      const common::Button& h = held->Buttons[n];
      const common::Button& b = got.Buttons[n];
      SCOPED_TRACE("button " + std::to_string(n + 1));
      EXPECT_EQ(b.Title, common::ReplaceAll(h.Title, "~", " "));
      EXPECT_EQ(b.MenuName, Width(h.MenuName, 10));
      EXPECT_EQ(b.X, Width(h.X, 2));
      EXPECT_EQ(b.Y, Width(h.Y, 2));
      EXPECT_EQ(b.Down, Fits(h.Down));
      EXPECT_EQ(b.Right, Fits(h.Right));
      EXPECT_EQ(b.Up, Fits(h.Up));
      EXPECT_EQ(b.Left, Fits(h.Left));
      EXPECT_EQ(b.CommandKey, Width(h.CommandKey, 10));
      EXPECT_EQ(b.NormalFg, Width(h.NormalFg, 2));
      EXPECT_EQ(b.NormalBg, Width(h.NormalBg, 2));
      EXPECT_EQ(b.HighFg, Width(h.HighFg, 2));
      EXPECT_EQ(b.HighBg, Width(h.HighBg, 2));
      // The flag is last on its line, so an empty one comes back empty and not as a blank.
      EXPECT_EQ(b.PauseFlag, h.PauseFlag);
    }
    // From there on a save and a load change nothing more.
    std::string again = editor::LayoutBytes();
    editor::LayoutFromBytes(again);
    // Compared with the second save and not the first: the first may still hold what one load
    // takes away, such as a tilde or a blank in a file name.
    EXPECT_EQ(editor::LayoutBytes(), again);
  }
}

}  // namespace
