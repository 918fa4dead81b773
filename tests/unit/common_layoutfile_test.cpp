// The layout file format: what the header and records read as, and that a written file lines up.
#include <gtest/gtest.h>

#include <string>

#include "common/layoutfile.h"

namespace {

std::string Header(const std::string& line4 = "1") {
  return "C:\\RG\\MENUS\r\nBACK.ANS\r\nC:\\RG\\DATA\r\n" + line4 +
         "\r\nBOTTOM.TXT\r\nY\r\n MAIN \r\n\r\n\r\n\r\n\r\n";
}

std::string Record(const std::string& title, const std::string& data) {
  return "\r\n\r\n\r\n" + title + "\r\n" + data + "\r\n";
}

const char* kExampleData = "MAIN      0503  02030401  M         14010104  Y";

TEST(LayoutFormat, ExampleDataLineReadsAndWritesTheSame) {
  common::LayoutFile l;
  common::ParseLayout(Header() + Record("~~MAIN~~", kExampleData), l);
  const common::Button& b = l.Buttons[0];
  EXPECT_EQ(b.Title, "  MAIN  ");
  EXPECT_EQ(b.MenuName, "MAIN      ");
  EXPECT_EQ(b.X, "05");
  EXPECT_EQ(b.Y, "03");
  EXPECT_EQ(b.Down, 2);
  EXPECT_EQ(b.Right, 3);
  EXPECT_EQ(b.Up, 4);
  EXPECT_EQ(b.Left, 1);
  EXPECT_EQ(b.CommandKey, "M         ");
  EXPECT_EQ(b.NormalFg, "14");
  EXPECT_EQ(b.HighBg, "04");
  EXPECT_EQ(b.PauseFlag, "Y");
  std::string line = common::FormatDataLine(b);
  EXPECT_EQ(line.size(), 47u);
  EXPECT_EQ(line, kExampleData);
}

TEST(LayoutFormat, HeaderBlanksAndNumbers) {
  common::LayoutFile l;
  common::ParseLayout("C:\\RG MENUS\r\nBACK GROUND.ANS\r\nC:\\ RG\r\n1 2\r\n\r\nyes\r\n MAIN \r\n", l);
  EXPECT_EQ(l.Settings.MnuPath, "C:\\RG MENUS");  // kept as read
  EXPECT_EQ(l.Settings.BackgroundFile, "BACKGROUND.ANS");
  EXPECT_EQ(l.Settings.DataPath, "C:\\RG");
  EXPECT_EQ(l.Settings.DefaultButton, 12);
  EXPECT_EQ(l.Settings.MouseFlag, "y");
  EXPECT_EQ(l.Settings.FallbackMenu, " MAIN ");
  EXPECT_EQ(l.ButtonCount, 1);  // one record is always read
}

TEST(LayoutFormat, RecordCountsAndShortLines) {
  std::string many = Header();
  for (int i = 0; i < 40; ++i) many += Record("B" + std::to_string(i + 1), kExampleData);
  common::LayoutFile l;
  common::ParseLayout(many, l);
  EXPECT_EQ(l.ButtonCount, 33);
  EXPECT_EQ(l.Buttons[32].Title, "B33");
  EXPECT_EQ(l.Buttons[33].Title, "");

  // The last line without CR LF is still read whole; a short line leaves later fields empty.
  common::ParseLayout(Header() + "\r\n\r\n\r\nT\r\nMAIN      5 03  0203", l);
  EXPECT_EQ(l.ButtonCount, 1);
  EXPECT_EQ(l.Buttons[0].X, "5 ");
  EXPECT_EQ(l.Buttons[0].Down, 2);
  EXPECT_EQ(l.Buttons[0].Right, 3);
  EXPECT_EQ(l.Buttons[0].Up, 0);
  EXPECT_EQ(l.Buttons[0].CommandKey, "");
  EXPECT_EQ(l.Buttons[32].Title, "") << "a record read again keeps nothing of the longer file before";

  // Empty lines after the last record make one more, empty, button.
  common::ParseLayout(Header() + Record("A", kExampleData) + "\r\n", l);
  EXPECT_EQ(l.ButtonCount, 2);
}

TEST(LayoutFormat, WrittenFileReadsBackAndNeighboursNeverShiftColumns) {
  common::LayoutFile l;
  l.Settings.MnuPath = "C:\\RG\\MENUS";
  l.Settings.DefaultButton = -3;
  l.Settings.MouseFlag = "Y";
  l.ButtonCount = 2;
  l.Buttons[0].Title = "A~B";
  l.Buttons[0].MenuName = "MSG";
  l.Buttons[0].Down = 150;  // cannot be held in two columns
  l.Buttons[0].Left = -1;
  std::string bytes = common::FormatLayout(l);
  common::LayoutFile back;
  common::ParseLayout(bytes, back);
  EXPECT_EQ(back.ButtonCount, 2);
  EXPECT_EQ(back.Settings.DefaultButton, -3);
  EXPECT_EQ(back.Buttons[0].Title, "A B");
  EXPECT_EQ(back.Buttons[0].MenuName, "MSG       ");
  EXPECT_EQ(back.Buttons[0].Down, 0);
  EXPECT_EQ(back.Buttons[0].Left, 0);
  EXPECT_EQ(back.Buttons[1].X, "  ");
  EXPECT_EQ(common::FormatDataLine(back.Buttons[1]),
            std::string(16, ' ') + "00000000" + std::string(22, ' '));
}

}  // namespace
