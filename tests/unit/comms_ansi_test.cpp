// The local ANSI interpreter: bytes in, cursor, attribute and cells out, in the door's work window
// (columns 1-80, rows 1-23) with the status rows below it.
#include <gtest/gtest.h>

#include <string>

#include "comms/ansi.h"
#include "platform/screen.h"
#include "support/screenrow.h"

namespace {

using platform::LocalScreen;

// Hands the interpreter one byte at a time through AnsiPutChar. Going through unsigned char keeps
// a byte such as 0xDB at 219 where plain char is signed. A string literal passed here ends at its
// first NUL, so a case with a NUL inside must build its std::string with a length.
void Feed(const std::string& bytes) {
  for (unsigned char c : bytes) comms::AnsiPutChar(c);
}

using support::Row;

// The row's characters up to its last non-blank one.
std::string RowText(int y) {
  std::string r = Row(y);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is the
  // empty string rather than 80 spaces.
  return r.substr(0, r.find_last_not_of(' ') + 1);
}

// The screen and the interpreter's state are globals, so both are reset before and after each
// test; otherwise a half-read sequence or a leftover colour would reach the next one. The window
// leaves rows 24 and 25 outside, where a stray write can be noticed.
class AnsiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ScreenReset();
    comms::AnsiReset();
    platform::ScreenSetWindow(1, 1, 80, 23);
  }
  void TearDown() override {
    platform::ScreenReset();
    comms::AnsiReset();
  }
  // Looks at all 25 rows, so a character drawn on the status rows fails it too. It compares
  // characters only: a blank cell whose attribute changed still passes.
  static bool WorkWindowBlank() {
    for (int y = 1; y <= 25; ++y)
      if (RowText(y) != "") return false;
    return true;
  }
};

// ---- cursor sequences: they move the cursor and draw nothing ----

struct CursorCase {
  // Also becomes the test's name suffix, so it must be unique in its table and hold only letters
  // and digits.
  const char* name;
  int x, y;  // cursor before, window-relative
  std::string in;
  int wantX, wantY;
};

// GoogleTest finds this by argument lookup and prints the name; without it a failure would dump
// the struct's raw bytes.
void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class AnsiCursorTest : public AnsiTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(AnsiCursorTest, MovesAndDrawsNothing) {
  const CursorCase& c = GetParam();
  platform::ScreenGotoXY(c.x, c.y);
  Feed(c.in);
  EXPECT_EQ(platform::ScreenWhereX(), c.wantX);
  EXPECT_EQ(platform::ScreenWhereY(), c.wantY);
  EXPECT_TRUE(WorkWindowBlank());
  // 7 is the attribute the reset leaves, so a cursor sequence must not touch the colour either.
  EXPECT_EQ(LocalScreen.CurrentAttr, 7);
  EXPECT_EQ(comms::AnsiState().EscapeBuffer.size(), 0u) << "a finished sequence leaves nothing pending";
}

// Parameters come row first: "10;20H" ends at x 20, y 10. A move that would leave the window is
// dropped whole, not clamped: 79 + 3 is 82, so the cursor stays at 79. The oversize counts are
// picked to land inside if the sum were cut short: 5 + 252 = 257 is 1 in eight bits, 5 + 65533 =
// 65538 is 2 in sixteen, and rows 266 and 65546 would both become 10.
const CursorCase CURSOR_CASES[] = {
    {"RowAndColumn", 5, 5, "\x1b[10;20H", 20, 10},
    {"RowOnlyGoesToColumnOne", 5, 5, "\x1b[10H", 1, 10},
    {"BareHomes", 5, 5, "\x1b[H", 1, 1},
    {"FinalFActsLikeH", 5, 5, "\x1b[7;3F", 3, 7},
    {"BareFHomes", 5, 5, "\x1b[F", 1, 1},
    {"LowerCaseFIgnored", 5, 5, "\x1b[7;3f", 5, 5},
    {"MissingColumnDoesNotMove", 5, 5, "\x1b[10;H", 5, 5},
    {"RowZeroIgnored", 5, 5, "\x1b[0;3H", 5, 5},
    {"StatusRowOutsideWindow", 5, 5, "\x1b[24;1H", 5, 5},
    {"LastRowAndColumn", 5, 5, "\x1b[23;80H", 80, 23},
    {"ColumnPastEdge", 5, 5, "\x1b[1;81H", 5, 5},
    {"UpOne", 5, 5, "\x1b[A", 5, 4},
    {"DownOne", 5, 5, "\x1b[B", 5, 6},
    {"RightOne", 5, 5, "\x1b[C", 6, 5},
    {"LeftOne", 5, 5, "\x1b[D", 4, 5},
    {"UpByCount", 5, 5, "\x1b[3A", 5, 2},
    {"DownByCount", 5, 5, "\x1b[10B", 5, 15},
    {"LeftByCount", 10, 5, "\x1b[9D", 1, 5},
    {"RightPastEdgeStays", 79, 5, "\x1b[3C", 79, 5},
    {"UpPastTopStays", 5, 2, "\x1b[2A", 5, 2},
    {"UpOneAtTopStays", 5, 1, "\x1b[A", 5, 1},
    {"DownOneAtBottomStays", 5, 23, "\x1b[B", 5, 23},
    {"LeftPastEdgeStays", 5, 5, "\x1b[9D", 5, 5},
    // Oversize numbers never wrap around into the window.
    {"HugeDownStays", 5, 5, "\x1b[252B", 5, 5},
    {"HugeRightStays", 5, 5, "\x1b[65533C", 5, 5},
    {"RowPastEightBitsStays", 5, 5, "\x1b[266;1H", 5, 5},
    {"RowPastSixteenBitsStays", 5, 5, "\x1b[65546;1H", 5, 5},
    {"CursorReportRequestIgnored", 5, 5, "\x1b[6n", 5, 5},
    {"UnknownFinalDropped", 5, 5, "\x1b[25l", 5, 5},
    {"RestoreBeforeSaveGoesHome", 5, 5, "\x1b[u", 1, 1},
    {"SaveMoveRestore", 7, 9, "\x1b[s\x1b[20;40H\x1b[u", 7, 9},
};

INSTANTIATE_TEST_SUITE_P(Sequences, AnsiCursorTest, ::testing::ValuesIn(CURSOR_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- colour sequences ----

struct ColourCase {
  const char* name;
  std::uint8_t before;
  std::string in;
  std::uint8_t want;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class AnsiColourTest : public AnsiTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(AnsiColourTest, SetsCurrentAttr) {
  const ColourCase& c = GetParam();
  // Set directly, after SetUp's reset, so a case can start from any attribute without relying on
  // the sequences under test.
  LocalScreen.CurrentAttr = c.before;
  Feed(c.in);
  EXPECT_EQ(LocalScreen.CurrentAttr, c.want);
  EXPECT_TRUE(WorkWindowBlank());
  EXPECT_EQ(platform::ScreenWhereX(), 1);
}

// The attribute holds the foreground in bits 0-2, bright in bit 3, the background in bits 4-6 and
// blink in bit 7. ANSI numbers red 1 and blue 4, the attribute the other way round, so 1;33;44
// gives bright 6 on 1, 0x1E. Parameters act left to right and an empty one counts as 0: in "1;;34"
// bright gives 0x0F, the reset 0x07, blue 0x01. 65566 cut to sixteen bits would be 30, black.
const ColourCase COLOUR_CASES[] = {
    {"YellowOnBlue", 0x07, "\x1b[0;1;33;44m", 0x1E},
    {"BlackOnGrey", 0x07, "\x1b[0;30;47m", 0x70},
    {"BlinkRedKeepsBackground", 0x07, "\x1b[5;31m", 0x84},
    {"ResetOnly", 0x9E, "\x1b[0m", 0x07},
    {"ForegroundKeepsBrightAndBlink", 0x8F, "\x1b[34m", 0x89},
    {"BackgroundKeepsForegroundAndBlink", 0x8E, "\x1b[41m", 0xCE},
    {"BareMDoesNothing", 0x1E, "\x1b[m", 0x1E},
    {"EmptyParameterResets", 0x07, "\x1b[1;;34m", 0x01},
    {"TrailingSemicolonResets", 0x1E, "\x1b[1;m", 0x07},
    {"UnknownParametersIgnored", 0x1E, "\x1b[2;7;38;49;90m", 0x1E},
    {"HugeParameterDoesNotWrap", 0x07, "\x1b[65566m", 0x07},
};

INSTANTIATE_TEST_SUITE_P(Sequences, AnsiColourTest, ::testing::ValuesIn(COLOUR_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- text bytes and what is shown of broken sequences ----

struct TextCase {
  const char* name;
  int x;  // cursor column before, on row 1
  std::string in;
  std::string wantRow;  // row 1 up to its last non-blank character
  int wantX;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class AnsiTextTest : public AnsiTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(AnsiTextTest, DrawsRowOne) {
  const TextCase& c = GetParam();
  platform::ScreenGotoXY(c.x, 1);
  Feed(c.in);
  EXPECT_EQ(RowText(1), c.wantRow);
  EXPECT_EQ(platform::ScreenWhereX(), c.wantX);
  EXPECT_EQ(platform::ScreenWhereY(), 1);
}

// Tab stops are columns 9, 17 and so on, and a tab on a stop goes to the next: from 9 the x lands
// in 17 and the cursor on 18. A backspace normally erases, but straight after an ESC it only steps
// back: the ESC glyph in column 3 stays and the cursor returns from 4 to 3. In the clear cases the
// cursor goes from 7 back to 3, so a bare K leaves "ab", while K with a parameter does nothing.
const TextCase TEXT_CASES[] = {
    {"Plain", 1, "abc", "abc", 4},
    {"NulIgnored", 1, std::string("a\0b", 3), "ab", 3},
    {"BackspaceErases", 1, "abc\x08", "ab", 3},
    {"DeleteErases", 1, "abc\x7f", "ab", 3},
    {"BackspaceInColumnOneDoesNothing", 1, "\x08", "", 1},
    {"CarriageReturn", 1, "abc\rX", "Xbc", 2},
    {"TabFromColumnOne", 1, "\tx", "        x", 10},
    {"TabFromColumnEight", 8, "\tx", "        x", 10},
    {"TabFromColumnNine", 9, "\tx", "                x", 18},
    {"EscapeThenLetterShowsBoth", 1, "\x1bx", "\x1bx", 3},
    {"EscapeThenControlUsesConsoleRule", 1, "ab\x1b\x08", "ab\x1b", 3},
    {"DoubleEscapeShowsOneAndStartsSequence", 1, "\x1b\x1b[C", "\x1b", 3},
    {"SemicolonFirstEndsSequence", 1, "\x1b[;m", "m", 2},
    {"UnknownAfterBracketDropped", 1, "\x1b[?x", "x", 2},
    {"ClearToEolKeepsLeft", 1, "abcdef\x1b[4D\x1b[K", "ab", 3},
    {"ClearToEolWithParameterIgnored", 1, "abcdef\x1b[4D\x1b[0K", "abcdef", 3},
};

INSTANTIATE_TEST_SUITE_P(Bytes, AnsiTextTest, ::testing::ValuesIn(TEXT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnsiTest, BellIsSoundedNotDrawn) {
  Feed("\x07");
  // A bell is only counted here, which lets the test see it without any sound.
  EXPECT_EQ(LocalScreen.PendingBells, 1);
  EXPECT_TRUE(WorkWindowBlank());
}

TEST_F(AnsiTest, TextIsDrawnInCurrentAttr) {
  Feed("\x1b[0;1;33;44mA\x1b[0mB");
  EXPECT_EQ(platform::ScreenAttrAt(1, 1), 0x1E);
  EXPECT_EQ(platform::ScreenAttrAt(2, 1), 0x07);
}

// ---- clearing: only the window, in the current colour ----

class AnsiClearTest : public AnsiTest {
 protected:
  // Fills every cell directly, past the window, so the status rows hold '#' as well. Cells are
  // character and attribute pairs, hence the step of 2. The cursor starts away from home and the
  // colour differs from the fill, so homing and clearing in the current colour both show.
  void SetUp() override {
    AnsiTest::SetUp();
    for (int i = 0; i < platform::SCREEN_BYTES; i += 2) {
      LocalScreen.Cells[i] = '#';
      LocalScreen.Cells[i + 1] = 7;
    }
    platform::ScreenGotoXY(10, 5);
    LocalScreen.CurrentAttr = 0x1F;
  }
  static bool RowIs(int y, char c, std::uint8_t attr) {
    for (int x = 1; x <= 80; ++x)
      if (platform::ScreenCharAt(x, y) != c || platform::ScreenAttrAt(x, y) != attr) return false;
    return true;
  }
  void ExpectWindowCleared() {
    for (int y = 1; y <= 23; ++y) EXPECT_TRUE(RowIs(y, ' ', 0x1F)) << "row " << y;
    // The status rows must keep their fill: a clear that ran over the whole screen would wipe
    // them.
    EXPECT_TRUE(RowIs(24, '#', 7));
    EXPECT_TRUE(RowIs(25, '#', 7));
    EXPECT_EQ(platform::ScreenWhereX(), 1);
    EXPECT_EQ(platform::ScreenWhereY(), 1);
  }
  void ExpectUntouched() {
    for (int y = 1; y <= 25; ++y) EXPECT_TRUE(RowIs(y, '#', 7)) << "row " << y;
    EXPECT_EQ(platform::ScreenWhereX(), 10);
    EXPECT_EQ(platform::ScreenWhereY(), 5);
  }
};

TEST_F(AnsiClearTest, TwoJClearsWindowAndHomes) {
  Feed("\x1b[2J");
  ExpectWindowCleared();
}

TEST_F(AnsiClearTest, FormFeedClearsWindow) {
  Feed("\x0c");
  ExpectWindowCleared();
}

TEST_F(AnsiClearTest, DoubleEscapeBeforeClearShowsGlyphThenClears) {
  // The glyph is wiped by the clear that follows, so what this proves is that the second ESC still
  // opens a working sequence.
  Feed("\x1b\x1b[2J");
  ExpectWindowCleared();
}

// Only the parameter 2 clears. A bare J is ignored as well, and so are 0, 1 and 3.
TEST_F(AnsiClearTest, OtherJParametersDoNothing) {
  Feed("\x1b[J\x1b[1J\x1b[0J\x1b[3J");
  ExpectUntouched();
}

TEST_F(AnsiClearTest, ClearToEolStopsAtWindowEdge) {
  Feed("\x1b[K");
  for (int x = 1; x <= 80; ++x) {
    // The cursor's own column is cleared too, and the cleared cells take the current colour. Row 6
    // below shows that the clear does not run on to the next line.
    bool cleared = x >= 10;
    EXPECT_EQ(platform::ScreenCharAt(x, 5), cleared ? ' ' : '#') << x;
    EXPECT_EQ(platform::ScreenAttrAt(x, 5), cleared ? 0x1F : 0x07) << x;
  }
  EXPECT_TRUE(RowIs(6, '#', 7));
  EXPECT_EQ(platform::ScreenWhereX(), 10);
}

// ---- the pending sequence ----

TEST_F(AnsiTest, SequenceSplitAcrossWritesWaitsForItsFinalByte) {
  Feed("\x1b[1;3");
  EXPECT_EQ(LocalScreen.CurrentAttr, 7) << "nothing acts before the final byte";
  EXPECT_EQ(comms::AnsiState().EscapeBuffer, "\x1b[1;3");
  // The digits join across the two writes into 31, not 3 and 1: bright makes 0x07 into 0x0F, then
  // red makes it 0x0C.
  Feed("1m");
  EXPECT_EQ(LocalScreen.CurrentAttr, 0x0C);
  EXPECT_TRUE(comms::AnsiState().EscapeBuffer.empty());
}

TEST_F(AnsiTest, OverlongParametersAreCutAndTheSequenceStillEnds) {
  // The leading 1 would leave 0x0F, so ending at 7 shows that the empty parameters after it were
  // acted on. The surplus semicolons must be swallowed, not drawn, or they would stand before the
  // Z.
  std::string in = "\x1b[1;" + std::string(400, ';') + "mZ";
  Feed(in);
  EXPECT_EQ(LocalScreen.CurrentAttr, 7) << "the empty parameters reset the colour";
  EXPECT_EQ(RowText(1), "Z") << "the final byte ended the sequence and text follows";
}

// ---- runs: a string written at once lands exactly as its bytes one at a time ----

struct ScreenState {
  // A full copy, not a reference: the global screen is reset and drawn on again before two states
  // are compared.
  platform::Screen Screen;
  std::string Pending;
  int SavedRow, SavedColumn;
};

ScreenState Snapshot() {
  return {LocalScreen, comms::AnsiState().EscapeBuffer.str(), comms::AnsiState().SavedRow,
          comms::AnsiState().SavedColumn};
}

void ExpectSame(const ScreenState& a, const ScreenState& b, const std::string& what) {
  // Compared with an explicit length, so NUL bytes do not end it early, and attributes and cells
  // outside the window count too.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.Screen.Cells), platform::SCREEN_BYTES),
            std::string(reinterpret_cast<const char*>(b.Screen.Cells), platform::SCREEN_BYTES))
      << what;
  EXPECT_EQ(a.Screen.CursorX, b.Screen.CursorX) << what;
  EXPECT_EQ(a.Screen.CursorY, b.Screen.CursorY) << what;
  EXPECT_EQ(a.Screen.CurrentAttr, b.Screen.CurrentAttr) << what;
  EXPECT_EQ(a.Screen.PendingBells, b.Screen.PendingBells) << what;
  EXPECT_EQ(a.Pending, b.Pending) << what;
  EXPECT_EQ(a.SavedRow, b.SavedRow) << what;
  EXPECT_EQ(a.SavedColumn, b.SavedColumn) << what;
}

TEST_F(AnsiTest, ARunLandsAsItsBytesOneAtATime) {
  std::string art;
  for (int line = 0; line < 40; ++line) {
    art += "\x1b[0;" + std::to_string(30 + line % 8) + ";4" + std::to_string(line % 8) + "m";
    art += std::string(37 + line * 7 % 150, static_cast<char>(0xb0 + line % 4));
    art += "\r\n";
  }
  const struct {
    const char* Name;
    std::string Bytes;
  } inputs[] = {
      {"art of long lines that wrap and scroll", art},
      {"controls among text", std::string("ab\x07"
                                          "c\x08\x08"
                                          "d\te\x7f\0"
                                          "f\rg\nh\x0ci\n\rj",
                                          21)},
      {"backspace in the first column", "\r\x08\x7fxy"},
      {"escapes among text",
       "a\x1b\x1b"
       "b\x1bxc\x1b[5;9Hd\x1b[s\x1b[2Ce\x1b[u\x1b[Kf\x1b[1;31;44mg\x1b[zh"},
      {"an endless row with no CR", std::string(1000, 'Q') + "\xdb"},
      {"a sequence left open at the end", "ab\x1b[12;3"},
  };
  // The work window, a small one of 21 columns by 8 rows set away from the corner, and a single
  // cell at the bottom right, where every character meets both edges.
  const struct {
    int Left, Top, Right, Bottom;
  } windows[] = {{1, 1, 80, 23}, {10, 5, 30, 12}, {80, 25, 80, 25}};
  for (const auto& w : windows) {
    for (const auto& in : inputs) {
      const std::string what = std::string(in.Name) + " in the window from column " + std::to_string(w.Left);
      auto start = [&] {
        platform::ScreenReset();
        comms::AnsiReset();
        platform::ScreenSetWindow(w.Left, w.Top, w.Right, w.Bottom);
        platform::ScreenGotoXY(2, 2);
      };
      start();
      Feed(in.Bytes);
      const ScreenState byByte = Snapshot();
      // Pieces of 7 cut through sequences: the art's first, "\x1b[0;30;40m", is 10 bytes, so its
      // first write ends inside the parameters. The full size sends everything in one call.
      for (std::size_t piece : {std::size_t{7}, in.Bytes.size()}) {
        start();
        for (std::size_t at = 0; at < in.Bytes.size(); at += piece)
          comms::AnsiWrite(std::string_view(in.Bytes).substr(at, piece));
        ExpectSame(Snapshot(), byByte, what + ", pieces of " + std::to_string(piece));
      }
    }
  }
}

TEST_F(AnsiTest, SavedCursorSurvivesOtherSequences) {
  platform::ScreenGotoXY(3, 4);
  // The clear homes the cursor, the text moves it and the last H puts it at 10,10, so only the
  // saved position can bring back column 3, row 4.
  Feed("\x1b[s\x1b[2J\x1b[0;31mabc\x1b[10;10H\x1b[u");
  EXPECT_EQ(platform::ScreenWhereX(), 3);
  EXPECT_EQ(platform::ScreenWhereY(), 4);
}

}  // namespace
