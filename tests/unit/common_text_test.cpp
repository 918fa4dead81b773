// The shared text rules: the 255-byte string, the whole-number rule, the string helpers and the
// DOS text reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/dostext.h"
#include "common/strings.h"
#include "common/text.h"

namespace {

using common::Text;

// The limit holds after every change, and it is the end that gives way. Appending ten bytes to 250
// keeps only "01234"; inserting "xy" in front then pushes the last two bytes out.
TEST(Text, CutsAt255OnConstructionAndAppend) {
  Text t(std::string(300, 'a'));
  EXPECT_EQ(t.size(), 255u);
  Text u(std::string(250, 'b'));
  u += "0123456789";
  EXPECT_EQ(u.size(), 255u);
  EXPECT_EQ(u.view().substr(250), "01234");
  u.insert(0, "xy");
  EXPECT_EQ(u.size(), 255u);
  EXPECT_EQ(u.view().substr(0, 3), "xyb");
}

// Where plain char is signed, this byte would read as -2 and the comparison with 0xFE would fail.
TEST(Text, BytesAreUnsigned) {
  Text t("\xfe");
  EXPECT_EQ(t[0], 0xFE);
}

// One input with the value and success flag it must give; a rejected text is expected to give 0.
struct NumberCase {
  const char* in;
  std::int32_t value;
  bool ok;
};

// GoogleTest finds this overload by argument type and names the case by its quoted text, so that
// blanks and tabs in an input can be seen.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.in)); }

class WholeNumberRule : public ::testing::TestWithParam<NumberCase> {};

// ok starts as true, so a rejected input passes only if WholeNumber itself clears it.
TEST_P(WholeNumberRule, Converts) {
  bool ok = true;
  EXPECT_EQ(common::WholeNumber(GetParam().in, &ok), GetParam().value) << GetParam().in;
  EXPECT_EQ(ok, GetParam().ok) << GetParam().in;
}

// Leading spaces are accepted, but a trailing space or a leading tab is not. "$" marks
// hexadecimal, which may fill all 32 bits, so $FFFFFFFF is -1. Decimal must fit the signed range:
// 2147483647 is accepted, and one more gives 0 and failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeNumberRule,
    ::testing::Values(NumberCase{"12", 12, true}, NumberCase{"  12", 12, true}, NumberCase{"12 ", 0, false},
                      NumberCase{"", 0, false}, NumberCase{"   ", 0, false}, NumberCase{"+7", 7, true},
                      NumberCase{"-5", -5, true}, NumberCase{"-", 0, false}, NumberCase{"$1F", 31, true},
                      NumberCase{"$ff", 255, true}, NumberCase{"$", 0, false},
                      NumberCase{"$FFFFFFFF", -1, true}, NumberCase{"5a", 0, false},
                      NumberCase{"N/A", 0, false}, NumberCase{"2147483647", 2147483647, true},
                      NumberCase{"2147483648", 0, false}, NumberCase{"-2147483648", INT32_MIN, true},
                      NumberCase{"99999999999999999999", 0, false}, NumberCase{"\t5", 0, false}));

TEST(Strings, ReplaceAllRescansAndNeverLoops) {
  EXPECT_EQ(common::ReplaceAll("~~MAIN~~", "~", " "), "  MAIN  ");
  // The result is searched again after each replacement: "aaa" becomes "aa", then "a". A single
  // pass would stop at "aa".
  EXPECT_EQ(common::ReplaceAll("aaa", "aa", "a"), "a");
  // A replacement containing the pattern would never finish; it is left alone.
  EXPECT_EQ(common::ReplaceAll("a", "a", "aa"), "a");
  // An empty pattern leaves the text as it is.
  EXPECT_EQ(common::ReplaceAll("abc", "", "x"), "abc");
}

// A peer's bytes in a message: nothing in them can end the line, start a terminal sequence or be
// taken for the door's own text; a long one is cut and says so.
TEST(Strings, PeerTextShowsEveryByteAsText) {
  struct {
    std::string bytes;
    std::size_t max;
    std::string shown;
  } const cases[] = {
      {"xterm-256color", 40, "xterm-256color"},
      {"a\r\nb\x07\x08\x1b[2J", 40, "a\\x0d\\x0ab\\x07\\x08\\x1b[2J"},
      {"\x9b\x7f\xfe\xff", 40, "\\x9b\\x7f\\xfe\\xff"},
      {"\xc3\xa9\xc3", 40, "\\xc3\\xa9\\xc3"},  // UTF-8, valid or not, is bytes too
      {std::string("a\0b", 3), 40, "a\\x00b"},
      {"back\\x41", 40, "back\\\\x41"},  // a backslash of its own cannot pass for an escape
      {"ABCDEF", 4, "ABCD...(cut at 4 of 6 bytes)"},
      {"\x1b\x1b\x1b", 2, "\\x1b\\x1b...(cut at 2 of 3 bytes)"},
      {"", 4, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(common::PeerText(c.bytes, c.max), c.shown) << c.bytes;
}

// StripChar removes the character everywhere, inside the text too, whereas TrimSpaces works only
// at the two ends and leaves tabs alone. UpperCase passes the byte 0x84 through unchanged.
TEST(Strings, StripTrimUpperTwoDigit) {
  EXPECT_EQ(common::StripChar(" C:\\RG \\ MENUS ", ' '), "C:\\RG\\MENUS");
  Text t("  BOB  SMITH  ");
  common::TrimSpaces(t);
  EXPECT_EQ(t, "BOB  SMITH");
  Text tabs("\tX\t");
  common::TrimSpaces(tabs);
  EXPECT_EQ(tabs, "\tX\t");
  EXPECT_EQ(common::UpperCase("gap\x84z"), "GAP\x84Z");
  EXPECT_EQ(common::TwoDigit(5), "05");
  EXPECT_EQ(common::TwoDigit(0), "00");
  // TwoDigit pads but never cuts, so a caller with exactly two columns to fill has to check the
  // range first.
  EXPECT_EQ(common::TwoDigit(123), "123");
  EXPECT_EQ(common::DecimalText(-5), "-5");
  EXPECT_EQ(common::DecimalText(0), "0");
  // The lowest value has no positive counterpart in 32 bits, so negating it before taking digits
  // would overflow.
  EXPECT_EQ(common::DecimalText(INT32_MIN), "-2147483648");
  EXPECT_EQ(common::DecimalText(INT32_MAX), "2147483647");
}

TEST(DosTextReader, LineEndsFieldsAndEndOfFile) {
  // The literal is split after \x1a because a hex escape takes in all the hex digits that follow,
  // and the "a" and "f" of "after" would become part of it.
  common::DosTextReader r(
      std::string("one\r\ntwo\rthree\nstill three\r\n\x1a"
                  "after"));
  EXPECT_EQ(r.ReadLine(), "one");
  EXPECT_EQ(r.ReadLine(), "two");                 // CR alone ends a line
  EXPECT_EQ(r.ReadLine(), "three\nstill three");  // LF alone does not
  EXPECT_TRUE(r.Eof());                           // Ctrl-Z ends the file
  EXPECT_EQ(r.ReadLine(), "");
}

// Files a sysop may write on Linux: a lone LF ends a line too; CR and CR LF as before.
TEST(DosTextReader, LinuxLineEndsWhereAsked) {
  // CR LF must count as one end here too: if its LF ended a second line, an empty line would come
  // between "two" and "three".
  common::DosTextReader r(std::string("one\ntwo\r\nthree\rfour\n\nMAIN      05\n 42\n\n\t7\nlast"),
                          common::LineEnds::CrOrLf);
  EXPECT_EQ(r.ReadLine(), "one");
  EXPECT_EQ(r.ReadLine(), "two");
  EXPECT_EQ(r.ReadLine(), "three");
  EXPECT_EQ(r.ReadLine(), "four");
  EXPECT_EQ(r.ReadLine(), "");  // an empty line
  EXPECT_EQ(r.ReadField(10), "MAIN      ");
  EXPECT_EQ(r.ReadField(2), "05");
  EXPECT_EQ(r.ReadField(2), "");  // a field stops at the LF
  // ReadField stops in front of the line end and leaves it there, so SkipLine is needed before the
  // next line can be read.
  r.SkipLine();
  std::int32_t v = -1;
  EXPECT_TRUE(r.ReadNumber(v));
  EXPECT_EQ(v, 42);
  EXPECT_TRUE(r.ReadNumber(v));  // the empty line is skipped
  EXPECT_EQ(v, 7);
  // ReadNumber has already taken the end of its own line; otherwise this read would return an
  // empty string.
  EXPECT_EQ(r.ReadLine(), "last");
  EXPECT_TRUE(r.Eof());
}

TEST(DosTextReader, FieldsContinueOnTheSameLine) {
  common::DosTextReader r(std::string("MAIN      0503\r\nX"));
  EXPECT_EQ(r.ReadField(10), "MAIN      ");
  EXPECT_EQ(r.ReadField(2), "05");
  EXPECT_EQ(r.ReadField(2), "03");
  EXPECT_EQ(r.ReadField(2), "");  // at the line end
  r.SkipLine();
  // The argument caps the length, and a last line without a line end is still returned.
  EXPECT_EQ(r.ReadLine(1), "X");
  EXPECT_TRUE(r.Eof());
}

// The 45 bytes past the limit are dropped with their line end. If they stayed, the second read
// would return them instead of "next".
TEST(DosTextReader, LongLineIsCutAndTheRestSkipped) {
  common::DosTextReader r(std::string(300, 'x') + "\r\nnext\r\n");
  EXPECT_EQ(r.ReadLine().size(), 255u);
  EXPECT_EQ(r.ReadLine(), "next");
}

// A number ends at the first blank after it, and the rest of its line is thrown away. Leading tabs
// are skipped here, although WholeNumber on its own rejects them.
TEST(DosTextReader, NumbersSkipBlankLinesAndRejectNonNumbers) {
  common::DosTextReader r(std::string("  42 trailing\r\n\r\n\t7\r\nN/A\r\n"));
  std::int32_t v = -1;
  EXPECT_TRUE(r.ReadNumber(v));
  EXPECT_EQ(v, 42);
  EXPECT_TRUE(r.ReadNumber(v));  // the empty line is skipped
  EXPECT_EQ(v, 7);
  // The rejected line is used up as well, which is why the next call meets the end of the file and
  // not "N/A" again.
  EXPECT_FALSE(r.ReadNumber(v));
  EXPECT_TRUE(r.ReadNumber(v));  // end of file: 0 and no error
  EXPECT_EQ(v, 0);
}

}  // namespace
