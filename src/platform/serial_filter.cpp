/*
 * Sends the door's bytes as their wire forms over a line that may accept only part of a write.
 * Write joins the unsent rest of a form, the bytes in ahead_ and the new forms into one buffer,
 * then works back from the count written to the door bytes finished. A byte whose form went out in
 * part is not counted, so the caller can offer it again and rest_ completes it.
 */
#include "platform/serial_filter.h"

#include <cstring>

namespace platform {

// The views in forms point into bytes, so both are static and bytes is built first.
const SerialFilter::WireForms& SerialFilter::AsTheyAre() {
  static const auto bytes = [] {
    std::array<char, 256> b{};
    for (int i = 0; i < 256; ++i) b[i] = static_cast<char>(i);
    return b;
  }();
  static const auto forms = [] {
    WireForms f;
    for (int i = 0; i < 256; ++i) f[i] = std::string_view(&bytes[i], 1);
    return f;
  }();
  return forms;
}

void SerialFilter::SetWireForms(const WireForms* forms) {
  forms_ = forms;
  for (int b = 0; b < 256; ++b)
    same_[b] = !forms || ((*forms)[b].size() == 1 && static_cast<std::uint8_t>((*forms)[b][0]) == b);
}

long SerialFilter::Write(const std::uint8_t* buf, std::size_t n) {
  if (!forms_ && ahead_.empty() && rest_.empty()) return line_->Write(buf, n);
  // buf[0] is read below, so an empty write must end here; rest_ and ahead_ wait.
  if (n == 0) return 0;
  const WireForms& forms = forms_ ? *forms_ : AsTheyAre();
  // The queue starts with the byte whose form went out in part, unless it was dropped since; once
  // it was, the rest is no byte's of any later queue either.
  if (!rest_.empty() && buf[0] != restOf_) restOwned_ = false;
  const bool continued = !rest_.empty() && restOwned_;
  const std::size_t from = continued ? 1 : 0;
  wire_ = rest_;
  wire_ += ahead_;
  for (std::size_t i = from; i < n;) {
    std::size_t run = Same(buf, i, n);
    if (run > 0) {
      wire_.append(reinterpret_cast<const char*>(buf + i), run);
      i += run;
    } else {
      wire_ += forms[buf[i++]];
    }
  }
  long w = line_->Write(reinterpret_cast<const std::uint8_t*>(wire_.data()), wire_.size());
  if (w < 0) return -1;
  std::size_t written = static_cast<std::size_t>(w);
  std::size_t taken = 0;
  if (!rest_.empty()) {
    if (written < rest_.size()) {
      rest_.erase(0, written);
      return 0;
    }
    written -= rest_.size();
    rest_.clear();
    if (continued) taken = 1;
  }
  if (written < ahead_.size()) {
    ahead_.erase(0, written);
    return static_cast<long>(taken);
  }
  written -= ahead_.size();
  ahead_.clear();
  for (std::size_t i = from; i < n && written > 0; ++i) {
    if (std::size_t run = Same(buf, i, n); run > 0) {
      // One wire byte a door byte: as many are taken as went out.
      std::size_t whole = run < written ? run : written;
      taken += whole;
      written -= whole;
      i += whole - 1;
      continue;
    }
    std::string_view form = forms[buf[i]];
    if (written >= form.size()) {
      written -= form.size();
      ++taken;
      continue;
    }
    // If the form has two bytes and one went out, rest_ keeps the second and taken leaves this
    // byte out.
    rest_ = form.substr(written);
    restOf_ = buf[i];
    restOwned_ = true;
    break;
  }
  return static_cast<long>(taken);
}

// The rest is offered once before closing, so that a form begun on the wire can still be
// completed.
void SerialFilter::Close() {
  if (!rest_.empty()) {
    line_->Write(reinterpret_cast<const std::uint8_t*>(rest_.data()), rest_.size());
    rest_.clear();
  }
  line_->Close();
}

// What does not fit stays at the front for the next call: of 5 bytes with n = 3, 2 remain.
long SerialFilter::HandOut(std::string& from, std::uint8_t* buf, std::size_t n) {
  std::size_t k = from.size() < n ? from.size() : n;
  std::memcpy(buf, from.data(), k);
  from.erase(0, k);
  return static_cast<long>(k);
}

}  // namespace platform
