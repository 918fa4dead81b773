/*
 * Parses and formats whole numbers, and edits or escapes short strings. The functions share no
 * state; each returns a new value except the trimming, which changes its argument. Number parsing
 * is strict and yields 0 for whatever it rejects, so layout fields with bad text still give a
 * usable value.
 */
#include "common/strings.h"

#include <charconv>
#include <cstdio>

namespace common {

// Leading blanks, one sign and a $ for hex are accepted, in that order. Any other byte rejects the
// whole text, a trailing blank included: "5 " gives 0. Only ok tells a rejected text from a real
// 0.
std::int32_t WholeNumber(std::string_view s, bool* ok) {
  if (ok) *ok = false;
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  }
  if (i >= s.size()) return 0;
  std::uint64_t value = 0;
  for (; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return 0;
    }
    value = value * (hex ? 16 : 10) + digit;
    // Checked after each digit, so value cannot overflow its 64 bits however long the text is.
    if (value > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return 0;
  }
  std::int64_t signedValue;
  if (hex) {
    // Hex spells the 32-bit pattern: $FFFFFFFF is -1.
    signedValue = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  } else {
    // The magnitude 2147483648 fits only with a minus sign; without one it is rejected.
    if (!negative && value > 0x7FFFFFFFull) return 0;
    signedValue = static_cast<std::int64_t>(value);
  }
  if (negative) signedValue = -signedValue;
  if (ok) *ok = true;
  return static_cast<std::int32_t>(signedValue);
}

Text UpperCase(const Text& s) {
  Text r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = static_cast<char>(s[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    r.push_back(c);
  }
  return r;
}

Text ReplaceAll(const Text& s, std::string_view find, std::string_view replacement) {
  Text r = s;
  if (find.empty()) return r;
  // A replacement that contains find would loop forever when rescanning from the start.
  if (replacement.find(find) != std::string_view::npos) return r;
  // Each search restarts at the beginning, so a match formed by an earlier replacement is replaced
  // too: removing "ab" from "aabb" leaves nothing.
  for (std::size_t at = r.find(find); at != std::string_view::npos; at = r.find(find)) {
    r.erase(at, find.size());
    r.insert(at, replacement);
  }
  return r;
}

Text StripChar(const Text& s, char c) {
  Text r;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (static_cast<char>(s[i]) != c) r.push_back(static_cast<char>(s[i]));
  return r;
}

void TrimSpaces(Text& s) {
  std::size_t lead = 0;
  while (lead < s.size() && s[lead] == ' ') ++lead;
  s.erase(0, lead);
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// Two digits are a minimum: 7 gives "07" but 123 gives "123", so a caller with a fixed column must
// check the range first.
Text TwoDigit(std::uint16_t n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(n));
  return Text(buf);
}

Text DecimalText(std::int32_t n) {
  // Every cursor move and colour the door sends is built from these: to_chars, not printf.
  char buf[16];
  // to_chars writes no terminating NUL; the length comes from end.
  char* end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  return Text(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

// The cut counts input bytes, before escaping, so the result can be about four times maxBytes plus
// the note. Backslashes are doubled to keep a literal \x1b distinct from an escaped byte 0x1B.
std::string PeerText(std::string_view bytes, std::size_t maxBytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  std::string_view shown = bytes.substr(0, maxBytes);
  for (char ch : shown) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  if (shown.size() < bytes.size())
    out += "...(cut at " + std::to_string(maxBytes) + " of " + std::to_string(bytes.size()) + " bytes)";
  return out;
}

}  // namespace common
