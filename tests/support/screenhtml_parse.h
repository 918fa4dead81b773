// Reading back the page of platform::ScreenHtml: its cells in row order, each as the Unicode
// character it shows and the colours its classes name. Tests compare them with a Screen model.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace support {

struct HtmlCell {
  char32_t Glyph = 0;
  int Fg = -1, Bg = -1;
  bool Blink = false;
};

// One UTF-8 character at s[at], at advanced past it; HTML entities of the page are decoded.
inline char32_t TakeHtmlChar(const std::string& s, std::size_t& at) {
  static const struct {
    const char* Entity;
    char32_t Char;
  } entities[] = {{"&lt;", U'<'}, {"&gt;", U'>'}, {"&amp;", U'&'}, {"&quot;", U'"'}};
  for (const auto& e : entities) {
    if (s.compare(at, std::char_traits<char>::length(e.Entity), e.Entity) == 0) {
      at += std::char_traits<char>::length(e.Entity);
      return e.Char;
    }
  }
  auto b = static_cast<std::uint8_t>(s[at++]);
  int more = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  char32_t u = more == 0 ? b : more == 1 ? (b & 0x1F) : more == 2 ? (b & 0x0F) : (b & 0x07);
  for (int i = 0; i < more && at < s.size(); ++i) u = (u << 6) | (static_cast<std::uint8_t>(s[at++]) & 0x3F);
  return u;
}

// Every <span class="fN bM[ k]">X</span> of the page, in order; a span of any other shape ends
// the list early, which a test sees as a wrong count.
inline std::vector<HtmlCell> ParseScreenHtml(const std::string& html) {
  std::vector<HtmlCell> cells;
  const std::string open = "<span class=\"";
  for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
    at += open.size();
    HtmlCell c;
    std::size_t quote = html.find('"', at);
    std::string classes = html.substr(at, quote - at);
    if (std::sscanf(classes.c_str(), "f%d b%d", &c.Fg, &c.Bg) != 2) break;
    c.Blink = classes.size() > 2 && classes.compare(classes.size() - 2, 2, " k") == 0;
    at = quote + 2;  // past '">'
    c.Glyph = TakeHtmlChar(html, at);
    if (html.compare(at, 7, "</span>") != 0) break;
    cells.push_back(c);
  }
  return cells;
}

}  // namespace support
