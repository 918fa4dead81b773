// The byte string of the BBS world: 0..255 bytes of code page 437, cut (never grown) past 255.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// Also the largest value the 8-bit len_ can hold, so a count clamped to it narrows without loss.
inline constexpr std::size_t TEXT_MAX = 255;

class Text {
 public:
  Text() = default;
  // A null pointer gives an empty text. Otherwise reading stops at the first 0 byte, so content
  // that may contain one must come in as a string_view.
  Text(const char* s) { assign(s ? std::string_view(s) : std::string_view()); }
  Text(std::string_view s) { assign(s); }
  Text(const std::string& s) { assign(s); }

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return buf_; }
  // Points into this object: it must not outlive the text, and later changes to the text show
  // through it.
  std::string_view view() const { return {buf_, len_}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }

  // Bytes are unsigned: 0xFE must compare above 'z'.
  std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(buf_[i]); }
  // Needs a non-empty text: at length 0 the index would be -1.
  std::uint8_t back() const { return static_cast<std::uint8_t>(buf_[len_ - 1]); }

  void assign(std::string_view s);
  Text& append(std::string_view s);
  Text& push_back(char c) { return append(std::string_view(&c, 1)); }
  Text& operator+=(std::string_view s) { return append(s); }
  Text& operator+=(char c) { return push_back(c); }
  void pop_back() {
    // Without the check, an empty text's length would wrap from 0 to 255.
    if (len_) --len_;
  }
  void resize(std::size_t n, char fill = ' ');  // grows with fill up to 255, or cuts
  void erase(std::size_t pos, std::size_t n);
  void insert(std::size_t pos, std::string_view s);  // the result is cut to 255
  std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }
  Text substr(std::size_t pos, std::size_t n = TEXT_MAX) const;

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  // Unlike the constructor, this needs a non-null b.
  friend bool operator==(const Text& a, const char* b) { return a.view() == std::string_view(b); }

 private:
  // Only the first len_ bytes of buf_ count. Cutting leaves old bytes behind them and no
  // terminating 0 is kept, so data() must be used together with size().
  std::uint8_t len_ = 0;
  char buf_[TEXT_MAX] = {};
};

Text operator+(const Text& a, std::string_view b);
Text operator+(const Text& a, const Text& b);
Text operator+(const Text& a, const char* b);
Text operator+(const char* a, const Text& b);
Text operator+(const Text& a, char b);

}  // namespace common
