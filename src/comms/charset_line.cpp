#include "comms/charset_line.h"

#include <array>
#include <vector>

namespace comms {

namespace {

// Each page's UTF-8 forms, and the bytes they are views of.
struct Utf8Forms {
  std::array<std::array<char, 4>, 256> Bytes{};
  platform::SerialFilter::WireForms Forms{};
};

const Utf8Forms& FormsOf(const platform::CodePage& page) {
  static const auto all = [] {
    std::vector<std::unique_ptr<Utf8Forms>> tables;
    for (const platform::CodePage& p : platform::CodePages()) {
      auto t = std::make_unique<Utf8Forms>();
      for (int b = 0; b < 256; ++b) {
        std::string form;
        // ASCII stays (escape sequences among it), and so does DEL: it is no picture for the
        // door's own screen either (it rubs out), and a UTF-8 terminal ignores it as a BBS
        // terminal does.
        if (b >= 0x80 || (b < 0x20 && platform::DrawnAsCharacter(p, static_cast<std::uint8_t>(b))))
          platform::AppendUtf8(form, p.Chars[b]);
        else
          form = std::string(1, static_cast<char>(b));
        std::copy(form.begin(), form.end(), t->Bytes[b].begin());
        t->Forms[b] = std::string_view(t->Bytes[b].data(), form.size());
      }
      tables.push_back(std::move(t));
    }
    return tables;
  }();
  return *all[static_cast<std::size_t>(&page - platform::CodePages().data())];
}

}  // namespace

std::string_view Utf8FormOf(std::uint8_t b, const platform::CodePage& page) { return FormsOf(page).Forms[b]; }

// ---- Utf8KeyDecoder ----

void Utf8KeyDecoder::Feed(std::uint8_t b, std::string& out) {
  if (need_ > 0) {
    if ((b & 0xC0) == 0x80) {
      code_ = code_ << 6 | (b & 0x3F);
      if (--need_ > 0) return;
      bool valid = code_ >= least_ && code_ <= 0x10FFFF && !(code_ >= 0xD800 && code_ <= 0xDFFF);
      int c = valid ? platform::CodePageByte(*page_, code_) : -1;
      if (c >= 0x80 || (c >= 0x20 && c < 0x7F)) out += static_cast<char>(c);
      return;
    }
    need_ = 0;  // a broken sequence is dropped; this byte starts afresh
  }
  if (b < 0x80) {
    out += static_cast<char>(b);
  } else if (b >= 0xC2 && b <= 0xDF) {
    code_ = b & 0x1F;
    need_ = 1;
    least_ = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    code_ = b & 0x0F;
    need_ = 2;
    least_ = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    code_ = b & 0x07;
    need_ = 3;
    least_ = 0x10000;
  }
  // Anything else (a stray continuation byte, C0, C1, F5-FF) is never the start of a character.
}

// ---- CharsetLine ----

void CharsetLine::SpeakUtf8(std::string_view carried, const platform::CodePage& page) {
  utf8_ = true;
  decoder_ = Utf8KeyDecoder(page);
  SetWireForms(&FormsOf(page).Forms);
  std::string decoded;
  for (char c : carried) decoder_.Feed(static_cast<std::uint8_t>(c), decoded);
  out_.insert(0, decoded);
}

void CharsetLine::AwaitReport(bool hold) {
  report_.Await(hold, through_);
  Pass();
}

void CharsetLine::Pass() {
  if (utf8_) {
    for (char c : through_) decoder_.Feed(static_cast<std::uint8_t>(c), out_);
  } else {
    out_ += through_;
  }
  through_.clear();
}

long CharsetLine::Read(std::uint8_t* buf, std::size_t n) {
  if (n == 0) return 0;
  // What a read makes never outgrows what it was given plus what was held: the line is read for
  // no more than fits, so nothing is left over that a poll of the descriptor would not show.
  if (out_.empty()) {
    std::size_t room = n > report_.Held() ? n - report_.Held() : 0;
    if (room == 0) {
      report_.GiveUp(through_);
    } else {
      std::uint8_t raw[1024];
      long r = Line().Read(raw, room < sizeof raw ? room : sizeof raw);
      if (r < 0) return -1;
      for (long i = 0; i < r; ++i) report_.Take(raw[i], through_);
      if (!report_.Holding() && report_.Holds()) report_.GiveUp(through_);
    }
    Pass();
  }
  return HandOut(out_, buf, n);
}

}  // namespace comms
