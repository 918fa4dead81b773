/*
 * Checks how a layout's text becomes button slots and settings. The tests build the bytes with
 * Header and Record, or with LayoutBytes where the raw columns don't matter, pass them to
 * LoadLayout or ReadLayout, then look at door::Slot and door::Layout. The loaded layout is global
 * state, so the load has to come before the checks. The cases cover derived paths, column
 * positions, odd numbers, line ends and the limits on slots.
 */
#include <string>
#include <vector>

#include "support/door_fixture.h"

namespace {

using doortest::Btn;
using doortest::ButtonSpec;
using doortest::DosLines;
using doortest::LayoutBytes;

class DoorLayout : public doortest::DoorTest {};

// Header lines as a hand-edited file may hold them; records follow.
std::string Header(const std::string& mnuPath, const std::string& defaultButton = "1") {
  // Position gives a line its meaning: the fourth of these eleven is the default button and the
  // seventh the fallback menu, which keeps its outer blanks when loaded.
  return DosLines({mnuPath, "BACK.ANS", "C:\\RG\\DATA", defaultButton, "", "N", " MAIN ", "", "", "", ""});
}

std::string Record(const std::string& title, const std::string& data) {
  // The title is the fourth line of five, the data the fifth. The data goes by column: ten for the
  // menu name, two each for X and Y, two blanks, two each for Down, Right, Up and Left, two
  // blanks, ten for the key, four two-column colours, two blanks, then the pause flag.
  return DosLines({"", "", "", title, data});
}

TEST_F(DoorLayout, DerivesTheMenuFileTheKeyAndTheDoitPath) {
  // A blank inside MnuPath is kept for DoitPath but removed from every MnuFile.
  std::string bytes =
      Header("C:\\RG MENUS") + Record("~~MAIN~~", "MAIN      0503  02030401  R X       14010104  Y");
  door::LoadLayout(bytes, "2");
  const door::ButtonSlot& b = door::Slot(1);
  // Each tilde in a title becomes a blank, so the width stays at eight.
  EXPECT_EQ(b.Title, "  MAIN  ");
  EXPECT_EQ(b.MnuFile, "C:\\RGMENUS\\MAIN.MNU");
  EXPECT_EQ(b.CommandKey, "RX");
  EXPECT_EQ(b.X, 5);
  EXPECT_EQ(b.Y, 3);
  EXPECT_EQ(b.Down, 2);
  EXPECT_EQ(b.Right, 3);
  EXPECT_EQ(b.Up, 4);
  EXPECT_EQ(b.Left, 1);
  EXPECT_EQ(b.NormalFg, "14");
  EXPECT_EQ(b.HighBg, "04");
  EXPECT_EQ(b.PauseFlag, "Y");
  EXPECT_EQ(door::Layout.DoitPath, "C:\\RG MENUS\\DOIT2.MNU");
  EXPECT_EQ(door::Layout.Settings.FallbackMenu, " MAIN ");
}

std::string WithoutCr(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

// A layout saved by a Linux editor ends its lines with LF alone: it reads as the same buttons.
TEST_F(DoorLayout, LinuxLineEndsReadAsTheSameButtons) {
  std::string bytes = Header("C:\\RG\\MENUS") +
                      Record("ONE", "MAIN      0503  02030401  R         14010104  Y") +
                      Record("TWO", "FILE      2005  00000100  F         15010104");
  door::LoadLayout(WithoutCr(bytes), "2");
  ASSERT_EQ(door::Layout.ButtonCount, 2);
  EXPECT_EQ(door::Slot(1).Title, "ONE");
  EXPECT_EQ(door::Slot(1).PauseFlag, "Y");
  // This record stops after its colours, so a data line without the pause flag still loads.
  EXPECT_EQ(door::Slot(2).Title, "TWO");
  EXPECT_EQ(door::Slot(2).MnuFile, "C:\\RG\\MENUS\\FILE.MNU");
  EXPECT_EQ(door::Slot(2).X, 20);
  EXPECT_EQ(door::Slot(2).CommandKey, "F");
  EXPECT_EQ(door::Layout.Settings.FallbackMenu, " MAIN ");
  EXPECT_EQ(door::Layout.DoitPath, "C:\\RG\\MENUS\\DOIT2.MNU");
}

TEST_F(DoorLayout, EmptyNodeTextGivesDoitDotMnu) {
  door::LoadLayout(Header("C:\\RG\\MENUS"), "");
  EXPECT_EQ(door::Layout.DoitPath, "C:\\RG\\MENUS\\DOIT.MNU");
}

struct PositionCase {
  const char* X;
  int Expected;
};

// Printed in quotes, so that the cases made of blanks can be told apart.
void PrintTo(const PositionCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.X)); }

class DoorLayoutPosition : public DoorLayout, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(DoorLayoutPosition, ReadsXByTheWholeNumberRule) {
  // X must be exactly two characters, or Y's "01" would leave its columns.
  std::string data = std::string("MAIN      ") + GetParam().X + "01";
  door::LoadLayout(Header("C:\\M") + Record("T", data), "1");
  EXPECT_EQ(door::Slot(1).X, GetParam().Expected);
  EXPECT_EQ(door::Slot(1).Y, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DoorLayoutPosition,
                         ::testing::Values(PositionCase{"05", 5}, PositionCase{" 5", 5},
                                           PositionCase{"5 ", 0}, PositionCase{"  ", 0},
                                           PositionCase{"ab", 0}, PositionCase{"-3", -3},
                                           PositionCase{"$A", 10}));

TEST_F(DoorLayout, UnfilledSlotsAreEmptyButtons) {
  std::vector<ButtonSpec> five(5, Btn("B", "MAIN", 2, 2, 1, 1, 1, 1, "K"));
  door::LoadLayout(LayoutBytes("C:\\M", "C:\\D", 1, five), "1");
  EXPECT_EQ(door::Layout.ButtonCount, 5);
  EXPECT_EQ(door::Slot(5).MnuFile, "C:\\M\\MAIN.MNU");
  // 6 is the first slot after the five filled, 33 the last a record can fill, 34 the first past
  // that and 88 the last slot of all.
  for (int n : {6, 33, 34, 88}) {
    const door::ButtonSlot& b = door::Slot(n);
    EXPECT_TRUE(b.Title.empty()) << n;
    EXPECT_TRUE(b.MnuFile.empty()) << n;
    EXPECT_EQ(b.X, 0) << n;
    EXPECT_EQ(b.Y, 0) << n;
    EXPECT_EQ(b.Down, 0) << n;
  }
}

TEST_F(DoorLayout, LoadsAtMost33Records) {
  std::vector<ButtonSpec> forty;
  for (int i = 1; i <= 40; ++i) forty.push_back(Btn("B" + std::to_string(i)));
  door::LoadLayout(LayoutBytes("C:\\M", "C:\\D", 1, forty), "1");
  EXPECT_EQ(door::Layout.ButtonCount, 33);
  EXPECT_EQ(door::Slot(33).Title, "B33");
  EXPECT_TRUE(door::Slot(34).Title.empty());
}

TEST_F(DoorLayout, ButtonNumbersOutsideTheSlotsAreNeverIndexes) {
  door::LoadLayout(LayoutBytes("C:\\M", "C:\\D", 1, {Btn("ONE")}), "1");
  // 0 and 89 lie just outside the slots 1 to 88. Slot answers with an empty button and
  // UsableButton falls back to 1.
  for (int n : {0, -1, 89, 99, 32767, -32768}) {
    EXPECT_TRUE(door::Slot(n).Title.empty()) << n;
    EXPECT_EQ(door::UsableButton(n), 1) << n;
  }
  EXPECT_EQ(door::UsableButton(88), 88);
  // Only one button is loaded, yet 7 is accepted: the test is the slot range, not ButtonCount.
  EXPECT_EQ(door::UsableButton(7), 7);
}

TEST_F(DoorLayout, DefaultButtonBlanksAreRemovedFirst) {
  door::LoadLayout(Header("C:\\M", "1 2"), "1");
  // "1 2" closes up to 12, unlike a position field, where the blank in "5 " makes the value 0.
  EXPECT_EQ(door::Layout.Settings.DefaultButton, 12);
}

TEST_F(DoorLayout, ReadLayoutReadsTheFileItIsGivenForTheNode) {
  Tree.Write("MAIN.DAT", LayoutBytes("C:\\M", "C:\\D", 3, {Btn("ONE"), Btn("TWO")}));
  door::ReadLayout(Dir("MAIN.DAT"), "4");
  EXPECT_EQ(door::Layout.Settings.DefaultButton, 3);
  EXPECT_EQ(door::Slot(2).Title, "TWO");
  EXPECT_EQ(door::Layout.DoitPath, "C:\\M\\DOIT4.MNU");
  EXPECT_EQ(door::NodeText(), "4");
}

TEST_F(DoorLayout, MissingLayoutFileIsARunTimeErrorNamingIt) {
  std::string path = Dir("NOPE.DAT");
  try {
    door::ReadLayout(path, "1");
    FAIL() << "no error";
  } catch (const common::RunTimeError& e) {
    EXPECT_EQ(e.Code, 2);
    EXPECT_EQ(e.Path, path);
  }
}

}  // namespace
