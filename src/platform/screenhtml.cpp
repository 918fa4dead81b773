/*
 * Turns a text screen into one HTML page by appending to a single string. ScreenHtml first writes
 * a style sheet with a class for each colour, then walks the cells row by row and picks classes
 * from each attribute. Title and characters are converted from code page 437 to UTF-8 first and
 * escaped after, so that they cannot break the markup.
 */
#include "platform/screenhtml.h"

#include <cstdint>

#include "platform/cp437.h"

namespace platform {

namespace {

// The index is a set of bits: 1 blue, 2 green, 4 red, 8 bright. Entry 6 departs from this, its
// green halved to give brown.
constexpr const char* CGA[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                 "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                 "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// Bytes can be tested singly: in UTF-8 those of a longer character are all 0x80 or above, so none
// matches.
void AppendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace

const char* CgaColour(int colour) { return CGA[colour & 15]; }

std::string ScreenHtml(const Screen& screen, std::string_view title) {
  const std::string w = std::to_string(HTML_CELL_WIDTH), h = std::to_string(HTML_CELL_HEIGHT);
  std::string out;
  out.reserve(80000);
  out += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
  AppendEscaped(out, Cp437ToUtf8(title));
  out += "</title>\n<style>\n";
  out += "html,body{margin:0;padding:0;background:#000}\n";
  // A fixed grid, so every cell sits where the terminal would put it whatever the font's own
  // widths are; glyphs a font draws wider are clipped to their cell.
  out += ".screen{display:grid;grid-template-columns:repeat(80," + w + "px);grid-template-rows:repeat(25," +
         h + "px);width:" + std::to_string(80 * HTML_CELL_WIDTH) + "px;font:15px/" + h +
         "px \"DejaVu Sans Mono\",\"Liberation Mono\",monospace}\n";
  out += ".screen span{display:block;overflow:hidden;white-space:pre;text-align:center}\n";
  for (int c = 0; c < 16; ++c) out += ".f" + std::to_string(c) + "{color:" + CGA[c] + "}";
  out += "\n";
  // Eight are enough, as the attribute's top bit means blink, not a bright background.
  for (int c = 0; c < 8; ++c) out += ".b" + std::to_string(c) + "{background:" + CGA[c] + "}";
  out += "\n</style></head><body><div class=\"screen\">\n";
  for (int y = 1; y <= SCREEN_ROWS; ++y) {
    for (int x = 1; x <= SCREEN_COLS; ++x) {
      const std::uint8_t* cell = &screen.Cells[(y - 1) * SCREEN_COLS * 2 + (x - 1) * 2];
      const std::uint8_t a = cell[1];
      // Attribute 0x9E gives "f14 b1 k"; the style sheet has no rule for k, so nothing blinks.
      out += "<span class=\"f" + std::to_string(a & 15) + " b" + std::to_string((a >> 4) & 7);
      if (a & 0x80) out += " k";
      out += "\">";
      AppendEscaped(out, Cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(cell), 1)));
      out += "</span>";
    }
    out += "\n";
  }
  out += "</div></body></html>\n";
  return out;
}

}  // namespace platform
