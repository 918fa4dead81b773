/*
 * Carries out the length arithmetic of Text: growth is clamped to 255 bytes and the excess
 * silently dropped. assign, append and resize clamp before narrowing the count to the 8-bit
 * length; insert and the + operators build on them and so need no limit of their own.
 */
#include "common/text.h"

#include <algorithm>
#include <cstring>

namespace common {

void Text::assign(std::string_view s) {
  len_ = static_cast<std::uint8_t>(std::min(s.size(), TEXT_MAX));
  // An empty view may carry a null pointer, which memmove must never be given, even for 0 bytes.
  if (len_ != 0) std::memmove(buf_, s.data(), len_);
}

Text& Text::append(std::string_view s) {
  // With 250 bytes held, a 10-byte s adds only its first 5.
  std::size_t n = std::min(s.size(), TEXT_MAX - len_);
  if (n != 0) std::memmove(buf_ + len_, s.data(), n);
  len_ = static_cast<std::uint8_t>(len_ + n);
  return *this;
}

void Text::resize(std::size_t n, char fill) {
  n = std::min(n, TEXT_MAX);
  if (n > len_) std::memset(buf_ + len_, fill, n - len_);
  len_ = static_cast<std::uint8_t>(n);
}

void Text::erase(std::size_t pos, std::size_t n) {
  if (pos >= len_) return;
  n = std::min(n, len_ - pos);
  std::memmove(buf_ + pos, buf_ + pos + n, len_ - pos - n);
  len_ = static_cast<std::uint8_t>(len_ - n);
}

void Text::insert(std::size_t pos, std::string_view s) {
  pos = std::min<std::size_t>(pos, len_);
  // Joined in a separate string because s may view this text's own bytes, and the sum may pass 255
  // before assign cuts it.
  std::string joined(view().substr(0, pos));
  joined.append(s);
  joined.append(view().substr(pos));
  assign(joined);
}

Text Text::substr(std::size_t pos, std::size_t n) const {
  // string_view::substr throws for a position past the end; here that gives an empty text.
  if (pos >= len_) return Text();
  return Text(view().substr(pos, n));
}

Text operator+(const Text& a, std::string_view b) {
  Text r = a;
  r.append(b);
  return r;
}
Text operator+(const Text& a, const Text& b) { return a + b.view(); }
Text operator+(const Text& a, const char* b) { return a + std::string_view(b); }
Text operator+(const char* a, const Text& b) { return Text(a) + b.view(); }
Text operator+(const Text& a, char b) {
  Text r = a;
  r.push_back(b);
  return r;
}

}  // namespace common
