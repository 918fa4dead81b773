// glimset --check: a table of broken layouts built from the demo BBS, each mistake found exactly
// once and nothing else reported, and layouts that are merely unusual found clean.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "editor/edcheck.h"
#include "platform/screen.h"
#include "support/bbstree.h"
#include "support/pty.h"

namespace {

using support::BbsTree;
using support::LayoutDesc;

// Relative to the tree's root: it is the key under which the changed bytes go into the tree and,
// behind the temp directory, the path CheckMain opens.
const std::string LAYOUT = std::string(support::demo::DOOR_DIR) + "/MAIN.DAT";

// One row of the table. Every row starts from a fresh copy of the demo, so Expected has to list
// the complete report in its order, and an empty list means the layout must come out clean.
struct CheckCase {
  const char* Name;
  // Changes the demo's layout and tree; the layout's bytes are written after it.
  std::function<void(LayoutDesc&, BbsTree&)> Change;
  std::vector<std::string> Expected;  // "{ROOT}" stands for the tree's directory
  // Five CR LF pairs make one more record: three empty lines, an empty title and an empty data
  // line. Behind the demo's eight buttons it becomes button 9, an empty slot that is reported when
  // a neighbour names it.
  std::string Append = "";            // bytes added after the layout file
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of a dump of the struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.Name; }

// The lambdas index Buttons from 0 while the messages count from 1, so a change to Buttons[4] is
// reported as button 5.
const CheckCase CASES[] = {
    {"CleanDemo", [](LayoutDesc&, BbsTree&) {}, {}},
    {"UnsetNeighbourGoesToButtonOne", [](LayoutDesc& l, BbsTree&) { l.Buttons[0].Down = 0; }, {}},
    {"MenuNameInAnyCase", [](LayoutDesc& l, BbsTree&) { l.Buttons[4].MenuName = "file"; }, {}},
    {"NoBottomScreenIsAllowed", [](LayoutDesc& l, BbsTree&) { l.BottomFile = ""; }, {}},
    {"UnusedRecordNobodyNames", [](LayoutDesc&, BbsTree&) {}, {}, "\r\n\r\n\r\n\r\n\r\n"},
    {"NeighbourNamesEmptySlot",
     [](LayoutDesc& l, BbsTree&) { l.Buttons[0].Down = 12; },
     {"button 1: neighbour Down names button 12, an empty slot"}},
    {"NeighbourAbove33",
     [](LayoutDesc& l, BbsTree&) { l.Buttons[2].Left = 40; },
     {"button 3: neighbour Left names button 40, above 33"}},
    {"NeighbourNamesTheUnusedRecord",
     [](LayoutDesc& l, BbsTree&) { l.Buttons[7].Right = 9; },
     {"button 8: neighbour Right names button 9, an empty slot"},
     "\r\n\r\n\r\n\r\n\r\n"},
    {"DefaultButtonBeyondTheButtons",
     [](LayoutDesc& l, BbsTree&) { l.DefaultButton = 9; },
     {"DefaultButton 9 names no button: the bar would start on an empty slot"}},
    {"DefaultButtonZero",
     [](LayoutDesc& l, BbsTree&) { l.DefaultButton = 0; },
     {"DefaultButton 0 names no button (the bar starts on button 1)"}},
    {"MenuFileMissing",
     [](LayoutDesc& l, BbsTree&) { l.Buttons[4].MenuName = "NOSUCH"; },
     {"button 5: menu file C:\\RG\\MENUS\\NOSUCH.MNU cannot be opened: file not found "
      "({ROOT}/RG/MENUS/NOSUCH.MNU)"}},
    {"MenuDirectoryMissing",
     [](LayoutDesc& l, BbsTree& t) {
       // With one button left there is one message; otherwise each button whose menu lies in the
       // missing directory would add its own. The neighbours must then point at button 1, because
       // the slots they named before are gone.
       l.Buttons.resize(1);
       l.Buttons[0].Down = l.Buttons[0].Up = l.Buttons[0].Left = l.Buttons[0].Right = 1;
       // The missing part is a directory here (MENU, not MENUS), which gives "path not found"
       // where a missing file in an existing directory gives "file not found".
       l.MnuPath = "C:\\RG\\MENU";
       (void)t;
     },
     {"button 1: menu file C:\\RG\\MENU\\MSG.MNU cannot be opened: path not found ({ROOT}/RG/MENU/MSG.MNU)"}},
    {"CommandKeyInNoEntry",
     [](LayoutDesc& l, BbsTree&) { l.Buttons[1].CommandKey = "Z"; },
     {"button 2: command key Z is in no entry of C:\\RG\\MENUS\\MSG.MNU"}},
    {"CommandKeyCaseCounts",
     [](LayoutDesc& l, BbsTree&) { l.Buttons[1].CommandKey = "e"; },
     {"button 2: command key e is in no entry of C:\\RG\\MENUS\\MSG.MNU"}},
    {"EmptyCommandKey",
     [](LayoutDesc& l, BbsTree&) { l.Buttons[1].CommandKey = ""; },
     {"button 2: command key (empty) is in no entry of C:\\RG\\MENUS\\MSG.MNU"}},
    {"TitlePastColumn80",
     [](LayoutDesc& l, BbsTree&) { l.Buttons[4].X = 60; },
     {"button 5: the title runs past column 80 (columns 60-83)"}},
    {"LateNightHighlightPastColumn80",
     [](LayoutDesc& l, BbsTree&) {
       // The ten letters alone would end at column 64. The expected range 55-82 is 28 columns
       // wide, so the check has to measure more than the title's own length.
       l.Buttons[4].Title = "LATE NIGHT";
       l.Buttons[4].X = 55;
     },
     {"button 5: the title runs past column 80 (columns 55-82)"}},
    {"ButtonsOverlap",
     [](LayoutDesc& l, BbsTree&) {
       // The pair is reported once, on the later button, with the columns both share: button 2
       // starts at 20 and the common part ends at 31.
       l.Buttons[1].Y = 9;
       l.Buttons[1].X = 20;
     },
     {"button 2: overlaps button 1 on row 9 (columns 20-31)"}},
    {"PositionZero",
     [](LayoutDesc& l, BbsTree&) { l.Buttons[6].X = l.Buttons[6].Y = 0; },
     {"button 7: position 0,0 is off the 80x25 screen"}},
    {"PositionRightOfTheScreen",
     [](LayoutDesc& l, BbsTree&) { l.Buttons[6].X = 81; },
     {"button 7: position 81,13 is off the 80x25 screen"}},
    {"PositionBelowTheScreen",
     [](LayoutDesc& l, BbsTree&) { l.Buttons[6].Y = 26; },
     {"button 7: position 47,26 is off the 80x25 screen"}},
    {"OnTheStatusBarRow",
     [](LayoutDesc& l, BbsTree&) { l.Buttons[3].Y = 23; },
     {"button 4: row 23 is the status bar's: it is drawn over the title"}},
    {"OnTheSysopStatusLine",
     [](LayoutDesc& l, BbsTree&) { l.Buttons[3].Y = 24; },
     {"button 4: row 24 is below the menu's rows 1-23 (the sysop's status line)"}},
    {"EmptyTitle",
     [](LayoutDesc& l, BbsTree&) { l.Buttons[3].Title = ""; },
     {"button 4: the title is empty: the bar on it shows nothing"}},
    {"BackgroundMissing",
     [](LayoutDesc&, BbsTree& t) {
       // The layout still names the file; the mistake is made in the tree, which is why Change
       // gets both.
       support::RemoveFile(t, std::string(support::demo::DOOR_DIR) + "/MAIN.ANS");
     },
     {"background file C:\\RG\\GLIMBAR\\MAIN.ANS cannot be opened: file not found "
      "({ROOT}/RG/GLIMBAR/MAIN.ANS)"}},
    {"BottomMissing",
     [](LayoutDesc& l, BbsTree&) { l.BottomFile = "C:\\RG\\GLIMBAR\\BOTTOM.TXT"; },
     {"bottom file C:\\RG\\GLIMBAR\\BOTTOM.TXT cannot be opened: file not found "
      "({ROOT}/RG/GLIMBAR/BOTTOM.TXT)"}},
    {"SeveralAtOnceInOrder",
     [](LayoutDesc& l, BbsTree&) {
       // Fixes the order of the report: the layout's own settings first, then the button's
       // neighbours, then its menu file.
       l.DefaultButton = 40;
       l.Buttons[5].Up = 99;
       l.Buttons[5].MenuName = "GONE";
     },
     {"DefaultButton 40 names no button: the bar would start on an empty slot",
      "button 6: neighbour Up names button 99, above 33",
      "button 6: menu file C:\\RG\\MENUS\\GONE.MNU cannot be opened: file not found "
      "({ROOT}/RG/MENUS/GONE.MNU)"}},
};

class LayoutCheck : public ::testing::TestWithParam<CheckCase> {
 protected:
  // The emulated screen is shared by the whole process, so output from an earlier case must not
  // carry over.
  void SetUp() override { platform::ScreenReset(); }
};

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty string matches at every
// position and the loop would not end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Checks each row through both entries: the bytes directly for the exact messages, and the file on
// disk for the exit status.
TEST_P(LayoutCheck, FindsExactlyTheMistakes) {
  const CheckCase& c = GetParam();
  support::TempTree dir;
  BbsTree tree = support::DemoTree();
  LayoutDesc layout = support::demo::Layout();
  // Has to run before the bytes are made and before the tree is written, or its changes would
  // reach neither.
  c.Change(layout, tree);
  std::string bytes = support::LayoutBytes(layout) + c.Append;
  support::PutFile(tree, LAYOUT, bytes);
  // WriteTree answers with an empty string when it succeeds. A failure stops the case here, before
  // the drive variable is set, so nothing is left behind in the environment.
  ASSERT_EQ(support::WriteTree(dir.Path, tree), "");
  ::setenv("GLIMBAR_DRIVE_C", dir.Path.c_str(), 1);

  // The temp directory is known only at run time, so the host path in a message is filled in here.
  // With drive C mapped to that directory, C:\RG\MENUS\GONE.MNU becomes the directory followed by
  // /RG/MENUS/GONE.MNU.
  std::vector<std::string> expected;
  for (const std::string& e : c.Expected) expected.push_back(Replace(e, "{ROOT}", dir.Path));
  // Comparing whole vectors makes a missing, extra, repeated or reordered message fail.
  EXPECT_EQ(editor::CheckLayoutBytes(bytes), expected);
  // The status tells clean (0) from mistakes found (1), however many there are.
  EXPECT_EQ(editor::CheckMain(dir.Path + "/" + LAYOUT), expected.empty() ? 0 : 1);
  ::unsetenv("GLIMBAR_DRIVE_C");
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Layouts, LayoutCheck, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<CheckCase>& i) {
                           return std::string(i.param.Name);
                         });

// A layout that cannot be opened ends with 2 for a missing file and 3 for a missing directory,
// both distinct from the 1 that stands for mistakes in a readable layout.
TEST(LayoutCheckFile, ALayoutThatCannotBeReadGivesItsDosErrorNumber) {
  platform::ScreenReset();
  support::TempTree dir;
  EXPECT_EQ(editor::CheckMain(dir.Path + "/NOPE.DAT"), 2);
  EXPECT_EQ(editor::CheckMain(dir.Path + "/NODIR/NOPE.DAT"), 3);
}

}  // namespace
