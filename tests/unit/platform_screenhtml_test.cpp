// The HTML picture of a screen read back cell by cell against the Screen it was made from: every
// code page 437 character, every attribute, the characters HTML must escape.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "platform/screen.h"
#include "platform/screenhtml.h"
#include "support/screenhtml_parse.h"

namespace {

using platform::SCREEN_COLS;
using platform::SCREEN_ROWS;

// Cell i shows character i % 256 in attribute (i * 7) % 256: every character and every attribute
// (blink and the bright foregrounds included) turn up.
platform::Screen EveryCharacterAndAttribute() {
  platform::Screen s{};
  for (int i = 0; i < SCREEN_COLS * SCREEN_ROWS; ++i) {
    s.Cells[2 * i] = static_cast<std::uint8_t>(i % 256);
    s.Cells[2 * i + 1] = static_cast<std::uint8_t>((i * 7) % 256);
  }
  return s;
}

TEST(ScreenHtml, EveryCellReadsBackAsTheModelHasIt) {
  const platform::Screen model = EveryCharacterAndAttribute();
  const std::string html = platform::ScreenHtml(model, "MAIN.DAT <&>");
  std::vector<support::HtmlCell> cells = support::ParseScreenHtml(html);
  ASSERT_EQ(cells.size(), static_cast<std::size_t>(SCREEN_COLS * SCREEN_ROWS));
  for (int i = 0; i < SCREEN_COLS * SCREEN_ROWS; ++i) {
    const std::uint8_t ch = model.Cells[2 * i], attr = model.Cells[2 * i + 1];
    const support::HtmlCell& c = cells[static_cast<std::size_t>(i)];
    SCOPED_TRACE("column " + std::to_string(i % SCREEN_COLS + 1) + ", row " +
                 std::to_string(i / SCREEN_COLS + 1));
    // A NUL shows as a blank, as on the PC's screen.
    EXPECT_EQ(c.Glyph, ch == 0 ? U' ' : platform::Cp437ToUnicode(ch));
    EXPECT_EQ(c.Fg, attr & 15);
    EXPECT_EQ(c.Bg, (attr >> 4) & 7);
    EXPECT_EQ(c.Blink, (attr & 0x80) != 0);
  }
  EXPECT_NE(html.find("<title>MAIN.DAT &lt;&amp;&gt;</title>"), std::string::npos);
}

TEST(ScreenHtml, ThePaletteIsTheColourAdapters) {
  const char* expected[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                              "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                              "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
  const std::string html = platform::ScreenHtml(platform::Screen{}, "");
  for (int c = 0; c < 16; ++c) {
    EXPECT_STREQ(platform::CgaColour(c), expected[c]);
    EXPECT_NE(html.find(".f" + std::to_string(c) + "{color:" + expected[c] + "}"), std::string::npos) << c;
    if (c < 8) {
      EXPECT_NE(html.find(".b" + std::to_string(c) + "{background:" + expected[c] + "}"), std::string::npos);
    }
  }
}

}  // namespace
