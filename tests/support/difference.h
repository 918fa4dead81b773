// Where two byte streams first differ, shown readably (control bytes as \xNN), for a failure
// message that points at the byte rather than dumping both streams whole.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace support {

// "" when got begins with all of want; else the offset and 40 bytes of each from there.
inline std::string FirstDifference(const std::string& got, const std::string& want) {
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == want.size()) return "";
  auto show = [](const std::string& s, std::size_t at) {
    std::string out;
    for (std::size_t k = at; k < s.size() && k < at + 40; ++k) {
      unsigned char c = static_cast<unsigned char>(s[k]);
      if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
      }
    }
    return out;
  };
  return "byte " + std::to_string(i) + ": want \"" + show(want, i) + "\" got \"" + show(got, i) + "\"";
}

}  // namespace support
