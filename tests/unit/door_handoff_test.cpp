/*
 * Checks the menu file the door leaves for the BBS to run when it ends. The first half compares
 * the text from BuildDoitMenu, BuildLogoffMenu and BuildSysopMenu line by line, with no files
 * involved. The second half runs the writing functions in a scratch tree with a remote call open,
 * and checks the file, the exit code and the bytes sent to the caller. There the highlighted
 * button picks the source menu and key, and the loaded layout gives the target path, so the
 * fixture sets both first.
 */
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "door/handoff.h"
#include "support/door_fixture.h"

namespace {

using doortest::Btn;
using doortest::ButtonSpec;
using doortest::DosLines;
using doortest::LayoutBytes;

using Lines = std::vector<std::string>;

// Numbered lines make a lost or swapped header line show up in the comparison.
Lines MnuHeader() {
  Lines h;
  for (int i = 1; i <= door::MENU_HEADER_LINES; ++i) h.push_back("H" + std::to_string(i));
  return h;
}

Lines Entry(const std::string& key, const std::string& tag) {
  // An entry is seven lines and its key is the third. The tag marks the other lines, so two
  // entries with the same key can still be told apart in the output.
  return {tag + "1", tag + "2", key, tag + "4", "-" + tag, "opt " + tag, tag + "7"};
}

Lines Join(std::vector<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Takes a copy, so the shared R1 and R2 keep their own key. Only the key line changes; a copied
// entry keeps its other six lines.
Lines FirstCmd(Lines entry) {
  entry[2] = "FIRSTCMD";
  return entry;
}

// The entry expected at the end of each copied menu: command "-^" with the menu's name, blanks
// included, as its option.
Lines Fallback(const std::string& menu) { return {"", "", "FIRSTCMD", "", "-^", menu, ""}; }
const Lines PAUSE = {"", "", "FIRSTCMD", "", "-L", "%PA", ""};

struct CopyCase {
  const char* Name;
  std::string Mnu;
  std::string Key;
  bool Pause;
  std::string FallbackMenu;
  Lines Expected;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.Name; }

class DoorHandoffCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(DoorHandoffCopy, CopiesHeaderAndMatchingEntries) {
  const CopyCase& c = GetParam();
  // The whole text is compared at once, so an extra entry or a wrong order fails as surely as a
  // missing line.
  EXPECT_EQ(door::BuildDoitMenu(c.Mnu, c.Key, c.Pause, c.FallbackMenu), DosLines(c.Expected));
}

// P sits between two entries with key R, so a copy that stopped at the first match, or took
// whatever followed it, would be caught.
const Lines R1 = Entry("R", "a"), P = Entry("P", "b"), R2 = Entry("R", "c");
const std::string LONG(300, 'L');

INSTANTIATE_TEST_SUITE_P(
    Cases, DoorHandoffCopy,
    ::testing::Values(
        // Two R entries around a P: header, both R entries as FIRSTCMD, fall-back; 36 lines.
        CopyCase{"EveryMatchInOrder", DosLines(Join({MnuHeader(), R1, P, R2})), "R", false, "MAIN",
                 Join({MnuHeader(), FirstCmd(R1), FirstCmd(R2), Fallback("MAIN")})},
        CopyCase{"CaseCounts", DosLines(Join({MnuHeader(), Entry("M", "a")})), "m", false, "MAIN",
                 Join({MnuHeader(), Fallback("MAIN")})},
        CopyCase{"TrailingBlankNeverMatches", DosLines(Join({MnuHeader(), Entry("R ", "a")})), "R", false,
                 "MAIN", Join({MnuHeader(), Fallback("MAIN")})},
        // A file of only its header still yields one entry of empty lines.
        CopyCase{"HeaderOnlyMatchesEmptyKey", DosLines(MnuHeader()), "", false, "MAIN",
                 Join({MnuHeader(), Lines{"", "", "FIRSTCMD", "", "", "", ""}, Fallback("MAIN")})},
        CopyCase{"HeaderOnlyNoMatch", DosLines(MnuHeader()), "R", false, "MAIN",
                 Join({MnuHeader(), Fallback("MAIN")})},
        CopyCase{"PauseEntryBeforeFallback", DosLines(Join({MnuHeader(), R1})), "R", true, "MAIN",
                 Join({MnuHeader(), FirstCmd(R1), PAUSE, Fallback("MAIN")})},
        CopyCase{"FallbackKeepsBlanks", DosLines(MnuHeader()), "R", false, "  MSG ",
                 Join({MnuHeader(), Fallback("  MSG ")})},
        // A last entry cut short is completed with empty lines; it matches by its key line.
        CopyCase{"ShortLastEntry", DosLines(Join({MnuHeader(), Lines{"x1", "x2", "R", "x4"}})), "R", false,
                 "MAIN",
                 Join({MnuHeader(), Lines{"x1", "x2", "FIRSTCMD", "x4", "", "", ""}, Fallback("MAIN")})},
        CopyCase{"ShortFileHeaderPadded", DosLines({"ONLY"}), "R", false, "MAIN",
                 Join({Lines{"ONLY"}, Lines(14, ""), Fallback("MAIN")})},
        CopyCase{"LongLinesCutAt255", DosLines(Join({MnuHeader(), Lines{LONG, "", "R", "", "", "", ""}})),
                 "R", false, "MAIN",
                 Join({MnuHeader(), Lines{LONG.substr(0, 255), "", "FIRSTCMD", "", "", "", ""},
                       Fallback("MAIN")})},
        // Renegade files may end in Ctrl-Z; nothing after it is read.
        CopyCase{"CtrlZEndsTheFile", DosLines(Join({MnuHeader(), R1})) + "\x1a" + DosLines(R2), "R", false,
                 "MAIN", Join({MnuHeader(), FirstCmd(R1), Fallback("MAIN")})}),
    [](const auto& info) { return std::string(info.param.Name); });

// Both menus share a fifteen-line header and differ in its sixth line, index 5. The blank in "
// MAIN" must reach the last entry unchanged.
TEST(DoorHandoffFixed, LogoffAndSysopMenus) {
  Lines header = {"", "", "", "NONE", "NONE", "", "", "", "MAIN", "1", "2", "9", "0", "0", "C"};
  Lines logoff = header, sysop = header;
  logoff[5] = "Glimbar says users time has ran out";
  sysop[5] = "Sysop Menu Being ran by Glimbar!";
  EXPECT_EQ(door::BuildLogoffMenu(), DosLines(Join({logoff, Lines{"", "", "FIRSTCMD", "", "-F", "LOGOFF", ""},
                                                    Lines{"", "", "FIRSTCMD", "", "HI", "", ""}})));
  EXPECT_EQ(door::BuildSysopMenu(" MAIN"),
            DosLines(Join({sysop, Lines{"SYSOP MENU ONLY!!", "", "FIRSTCMD", "s250", "-^", "sysop", ""},
                           Fallback(" MAIN")})));
}

class DoorHandoff : public doortest::DoorTest {
 protected:
  // The base SetUp comes first because the tree and the call build on it. Button 1 points at a
  // menu that exists, button 2 at NOSUCH, which is never written. Node "2" makes the target
  // DOIT2.MNU, the file Doit reads.
  void SetUp() override {
    DoorTest::SetUp();
    RemoteCall();
    CommandLine("MAIN.DAT", "2");
    Tree.Write("MENUS/MSG.MNU", DosLines(Join({MnuHeader(), R1, P, R2})));
    door::LoadLayout(
        LayoutBytes(Dir("MENUS"), Dir("DATA"), 1,
                    {Btn("MSG", "MSG", 1, 1, 0, 0, 0, 0, "R"), Btn("BAD", "NOSUCH", 1, 2, 0, 0, 0, 0, "R")},
                    "", "MAIN"),
        "2");
    door::MenuState.HighlightedButton = 1;
  }
  std::string Doit() const { return Tree.Read("MENUS/DOIT2.MNU"); }
};

TEST_F(DoorHandoff, WriteDoitMenuWritesTheChosenCommands) {
  door::WriteDoitMenu();
  EXPECT_EQ(Doit(), DosLines(Join({MnuHeader(), FirstCmd(R1), FirstCmd(R2), Fallback("MAIN")})));
  // An exact match: the caller gets a new line and then the clear sequence twice, and nothing of
  // the menu's own text.
  EXPECT_EQ(TakeSent(), "\x1b[0;1;33;40m\x1b[0;37;40m\r\n\x1b[0;1;33;40m\x1b[2J\x1b[H\x1b[2J\x1b[H");
}

TEST_F(DoorHandoff, MissingMenuFileEndsWithItsErrorAndKeepsTheOldDoit) {
  Tree.Write("MENUS/DOIT2.MNU", "OLD\r\n");
  // Button 2's source menu can't be opened, which gives error 2. The old file survives only if the
  // source is read before the target is replaced.
  door::MenuState.HighlightedButton = 2;
  EXPECT_EQ(ExitCodeOf([] { door::WriteDoitMenu(); }), 2);
  EXPECT_EQ(Doit(), "OLD\r\n");
}

// A write that fails part way (here: the file size limit) must leave the previous DoitMenu whole
// and no temporary file behind.
TEST_F(DoorHandoff, FailedWriteLeavesTheOldDoitWhole) {
  Tree.Write("MENUS/DOIT2.MNU", "OLD\r\n");
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the size limit raises SIGXFSZ, whose default action kills the process. Ignored, it
  // lets the write fail with an error that the door can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again afterwards. The menu is certain to
  // exceed 64 bytes: its header text takes 36, the two R entries 23 each and the fallback 14,
  // which is 96 before any line ends.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int code = ExitCodeOf([] { door::WriteDoitMenu(); });
  // Put back before the checks, since the limit holds for every file this process writes.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_GT(code, 0);
  EXPECT_EQ(Doit(), "OLD\r\n");
  // Listing the whole directory finds a leftover file whatever its name. The iterator has no fixed
  // order, hence the sort.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Dir("MENUS")))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DOIT2.MNU", "MSG.MNU"}));
}

TEST_F(DoorHandoff, DoitDirectoryMissingIsARunTimeError) {
  // The source menu is still readable here, so the error comes from the target: 3 for a missing
  // directory, where a missing file gives 2.
  door::Layout.DoitPath = Dir("NOWHERE") + "\\DOIT2.MNU";
  EXPECT_EQ(ExitCodeOf([] { door::WriteDoitMenu(); }), 3);
}

class DoorHandoffLogoff : public DoorHandoff, public ::testing::WithParamInterface<int> {};

// Two minutes is the first value that lets the call go on. There the function returns, which
// ExitCodeOf shows as -1, with no file written and nothing sent. At 1, 0 or -4 the door ends with
// code 0 and leaves the logoff menu.
TEST_P(DoorHandoffLogoff, LogsOffWithLessThanTwoMinutes) {
  comms::CallerInfo.TimeAllowed = static_cast<std::int16_t>(GetParam());
  int code = ExitCodeOf([] { door::LogoffIfOutOfTime(); });
  if (GetParam() >= 2) {
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(Tree.Exists("MENUS/DOIT2.MNU"));
    EXPECT_EQ(TakeSent(), "");
  } else {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Doit(), door::BuildLogoffMenu());
    EXPECT_EQ(TakeSent(), "\x1b[0;1;33;40m.\x1b[2J\x1b[H");
  }
}

INSTANTIATE_TEST_SUITE_P(Minutes, DoorHandoffLogoff, ::testing::Values(2, 60, 1, 0, -4));

TEST_F(DoorHandoff, SysopMenuEndsTheDoor) {
  EXPECT_EQ(ExitCodeOf([] { door::WriteSysopMenu(); }), 0);
  // The fallback name comes from the layout loaded in SetUp, so the sysop's menu leads back to
  // MAIN.
  EXPECT_EQ(Doit(), door::BuildSysopMenu("MAIN"));
  EXPECT_EQ(TakeSent(), "\x1b[0;1;33;40m.\x1b[2J\x1b[H");
}

}  // namespace
