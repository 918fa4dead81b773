#include "comms/charset.h"

#include <array>
#include <cstring>

#include "common/strings.h"
#include "comms/console.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/wait.h"
#include "platform/terminal.h"
#include "platform/wait.h"

namespace comms {

CharsetStateRecord CharsetState;

namespace {

using common::Text;

constexpr std::uint8_t ESC = 27;

// How long the caller has to answer, the probe and a telnet terminal type together: one wait,
// whichever answer decides. Over loopback an answer takes well under a millisecond; over the
// internet a few hundred.
constexpr int ANSWER_WAIT_MS = 1000;

// At column 1, in black on black, a no-break space (two bytes in UTF-8), then the cursor-position
// request: a UTF-8 terminal reports column 2, a CP437 one column 3. Nothing of it shows.
constexpr std::string_view PROBE = "\r\x1b[0;30;40m\xc2\xa0\x1b[6n";
// The cell (UTF-8) or the two (CP437) blanked again, the colours reset.
constexpr std::string_view PROBE_UNDONE_UTF8 = "\r \r\x1b[0m";
constexpr std::string_view PROBE_UNDONE_CP437 = "\r  \r\x1b[0m";

// Terminal types of programs that draw code page 437 themselves: BBS terminals, and the PC
// consoles whose ANSI they follow. Only names that cannot mean a UTF-8 terminal are here: one left
// out costs a probe, one wrongly in gives a UTF-8 caller unreadable art.
constexpr const char* BBS_TERMINALS[] = {
    "ANSI",  "ANSI-BBS",  "ANSI.SYS", "PCANSI",    "SCOANSI", "SYNCTERM",
    "CTERM", "NETRUNNER", "MTELNET",  "ETHERTERM", "FTELNET", "AVATAR",
};

struct WireForms {
  std::array<std::array<char, 4>, 256> Bytes{};
  std::array<std::uint8_t, 256> Length{};
};

const WireForms& Forms() {
  static const WireForms forms = [] {
    WireForms f;
    for (int b = 0; b < 256; ++b) {
      std::string form;
      bool control = b == 0 || b == 7 || b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == ESC;
      // DEL is no picture for the door's own screen either (it rubs out), and a UTF-8 terminal
      // ignores it as a BBS terminal does.
      if (control || (b >= 0x20 && b <= 0x7F)) {
        form = std::string(1, static_cast<char>(b));
      } else {
        char32_t u = platform::Cp437ToUnicode(static_cast<unsigned char>(b));
        if (u < 0x800) {
          form += static_cast<char>(0xC0 | (u >> 6));
          form += static_cast<char>(0x80 | (u & 0x3F));
        } else {
          form += static_cast<char>(0xE0 | (u >> 12));
          form += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
          form += static_cast<char>(0x80 | (u & 0x3F));
        }
      }
      std::memcpy(f.Bytes[b].data(), form.data(), form.size());
      f.Length[b] = static_cast<std::uint8_t>(form.size());
    }
    return f;
  }();
  return forms;
}

// The option's value, or the line's default.
enum class Mode { Cp437, Utf8, Auto };

CharsetLine* Line = nullptr;  // the filter around the port's device, when one was put there

CharsetLine* WrapLine() {
  if (Line) return Line;
  PortWrapDevice(
      [](std::unique_ptr<platform::SerialDevice> device) -> std::unique_ptr<platform::SerialDevice> {
        auto line = std::make_unique<CharsetLine>(std::move(device));
        Line = line.get();
        return line;
      });
  return Line;
}

void Choose(bool utf8, Text reason) {
  CharsetState.Utf8 = utf8;
  CharsetState.Reason = std::move(reason);
  if (!utf8) return;
  CharsetLine* line = WrapLine();
  if (!line) return;
  // What the caller typed meanwhile is in the ring as it came; it is read again as UTF-8.
  std::string carried = PortTakeRing();
  line->SpeakUtf8(carried);
  PortTakeEvents(platform::WAIT_IN);
}

// Waits until done() or the time is up; a lost line ends the call as a lost carrier does.
void WaitLine(int ms, const std::function<bool()>& done) {
  WaitSet what;
  what.LineInput = true;
  if (WaitWithin(what, ms, done) == TimedWaitEnd::HangUp) ExitDoor(0);
}

void SendRaw(std::string_view bytes) {
  PortSendBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  PortFlush();
}

// The terminal type, when it names a BBS terminal; empty otherwise.
Text BbsTypeSaid() {
  platform::PeerTerminal peer = PortPeer();
  return BbsTerminalType(peer.Type) ? Text(peer.Type) : Text();
}

// Both questions at once: the probe goes out in one write behind a telnet line's requests (its
// terminal type among them), so whichever answer decides comes one round trip after the start.
void Ask() {
  CharsetLine* line = WrapLine();
  if (!line) return Choose(false, "no line to ask");
  line->AwaitReport(true);
  // The caller's own screen only: the sysop's mirror never shows the request.
  SendRaw(PROBE);
  WaitLine(ANSWER_WAIT_MS, [&] { return line->ReportedColumn() != 0 || !BbsTypeSaid().empty(); });
  // Both may have come in one read, their order lost: the probe, which measured the terminal
  // itself, goes before what the client says of it.
  int column = line->ReportedColumn();
  Text bbsType = column == 0 ? BbsTypeSaid() : Text();
  // A late answer is still taken out when it arrives whole, so it never reaches the menu as keys.
  if (column == 0) line->AwaitReport(false);
  // Queued: it goes out with the first paint, in the same write.
  std::string_view undone = column == 2 ? PROBE_UNDONE_UTF8 : PROBE_UNDONE_CP437;
  PortSendBytes(reinterpret_cast<const std::uint8_t*>(undone.data()), undone.size());
  if (column == 2) return Choose(true, "the probe's character took one cell");
  if (column == 3) return Choose(false, "the probe's character took two cells");
  if (!bbsType.empty()) return Choose(false, "terminal type " + bbsType + " is a BBS terminal");
  if (column == 0)
    return Choose(false, "no answer to the probe in " + common::DecimalText(ANSWER_WAIT_MS) + " ms");
  Choose(false, "the probe's answer was column " + common::DecimalText(column));
}

}  // namespace

bool CharsetOptionKnown(std::string_view value) {
  return value.empty() || value == "cp437" || value == "utf8" || value == "auto";
}

bool BbsTerminalType(std::string_view type) {
  Text upper = common::UpperCase(Text(type));
  for (const char* name : BBS_TERMINALS)
    if (upper == name) return true;
  return false;
}

std::string_view Utf8FormOf(std::uint8_t b) {
  const WireForms& f = Forms();
  return std::string_view(f.Bytes[b].data(), f.Length[b]);
}

void CharsetChoose() {
  const std::string& option = DoorOptions.Charset;
  if (CallerInfo.BaudRate == 0) return Choose(false, "a local call");
  Mode mode = option == "utf8" ? Mode::Utf8 : option == "auto" ? Mode::Auto : Mode::Cp437;
  if (option.empty()) {
    if (LineInfo.IsComPort) return Choose(false, "the default on a COM port");
    mode = Mode::Auto;
  }
  if (mode == Mode::Cp437) return Choose(false, "--charset cp437");
  if (mode == Mode::Utf8) return Choose(true, "--charset utf8");

  // A terminal without ANSI would show the request instead of answering it.
  if (!CallerInfo.AnsiGraphics) return Choose(false, "no ANSI graphics, so no probe");
  Ask();
}

Text CharsetDescription() {
  return Text(CharsetState.Utf8 ? "utf8 (" : "cp437 (") + CharsetState.Reason + ")";
}

void CharsetReset() {
  CharsetState = CharsetStateRecord{};
  Line = nullptr;
}

// ---- Utf8KeyDecoder ----

void Utf8KeyDecoder::Feed(std::uint8_t b, std::string& out) {
  if (need_ > 0) {
    if ((b & 0xC0) == 0x80) {
      code_ = code_ << 6 | (b & 0x3F);
      if (--need_ > 0) return;
      bool valid = code_ >= least_ && code_ <= 0x10FFFF && !(code_ >= 0xD800 && code_ <= 0xDFFF);
      int c = valid ? platform::UnicodeToCp437(code_) : -1;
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

CharsetLine::CharsetLine(std::unique_ptr<platform::SerialDevice> line) : line_(std::move(line)) {}

void CharsetLine::SpeakUtf8(std::string_view carried) {
  utf8_ = true;
  std::string decoded;
  for (char c : carried) decoder_.Feed(static_cast<std::uint8_t>(c), decoded);
  out_.insert(0, decoded);
}

void CharsetLine::AwaitReport(bool hold) {
  looking_ = column_ == 0;
  hold_ = hold;
  if (!hold_) GiveUpMatch();
}

void CharsetLine::Matched(std::uint8_t b) {
  if (utf8_)
    decoder_.Feed(b, out_);
  else
    out_ += static_cast<char>(b);
}

void CharsetLine::GiveUpMatch() {
  std::string held;
  held.swap(held_);
  phase_ = 0;
  for (char c : held) Matched(static_cast<std::uint8_t>(c));
}

void CharsetLine::Take(std::uint8_t b) {
  if (!looking_) return Matched(b);
  // Rows and columns of up to four digits: the longest answer held is 11 bytes.
  constexpr int MAX_DIGITS = 4;
  bool digit = b >= '0' && b <= '9';
  int next = -1;
  switch (phase_) {
    case 0:
      if (b == ESC) next = 1;
      break;
    case 1:
      if (b == '[') next = 2;
      break;
    case 2:
    case 3:
      if (digit && (phase_ == 2 || digits_ < MAX_DIGITS)) next = 3;
      if (b == ';' && phase_ == 3) next = 4;
      break;
    case 4:
    case 5:
      if (digit && (phase_ == 4 || digits_ < MAX_DIGITS)) {
        next = 5;
        col_ = (phase_ == 4 ? 0 : col_ * 10) + (b - '0');
      }
      if (b == 'R' && phase_ == 5) {
        // The answer: taken out whole, and no other is looked for.
        column_ = col_;
        looking_ = false;
        held_.clear();
        phase_ = 0;
        return;
      }
      break;
  }
  if (next < 0) {
    if (phase_ == 0) return Matched(b);
    GiveUpMatch();
    return Take(b);  // it may start an answer itself
  }
  digits_ = next == phase_ ? digits_ + 1 : 1;
  held_ += static_cast<char>(b);
  phase_ = next;
}

long CharsetLine::Read(std::uint8_t* buf, std::size_t n) {
  if (n == 0) return 0;
  // What a read makes never outgrows what it was given plus what was held: the line is read for
  // no more than fits, so nothing is left over that a poll of the descriptor would not show.
  if (out_.empty()) {
    std::size_t room = n > held_.size() ? n - held_.size() : 0;
    if (room == 0) {
      GiveUpMatch();
    } else {
      std::uint8_t raw[1024];
      long r = line_->Read(raw, room < sizeof raw ? room : sizeof raw);
      if (r < 0) return -1;
      for (long i = 0; i < r; ++i) Take(raw[i]);
      if (!hold_ && phase_ != 0) GiveUpMatch();
    }
  }
  std::size_t k = out_.size() < n ? out_.size() : n;
  std::memcpy(buf, out_.data(), k);
  out_.erase(0, k);
  return static_cast<long>(k);
}

long CharsetLine::Write(const std::uint8_t* buf, std::size_t n) {
  if (!utf8_) return line_->Write(buf, n);
  if (n == 0) return 0;
  const WireForms& f = Forms();
  wire_.clear();
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t skip = i == 0 ? sentOfFirst_ : 0;
    wire_.append(f.Bytes[buf[i]].data() + skip, f.Length[buf[i]] - skip);
  }
  long w = line_->Write(reinterpret_cast<const std::uint8_t*>(wire_.data()), wire_.size());
  if (w < 0) return -1;
  std::size_t written = static_cast<std::size_t>(w);
  std::size_t taken = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t skip = i == 0 ? sentOfFirst_ : 0;
    std::size_t len = f.Length[buf[i]] - skip;
    if (written >= len) {
      written -= len;
      ++taken;
      if (i == 0) sentOfFirst_ = 0;
      continue;
    }
    // Part of this byte's character went out: it is not counted, and the rest of it goes first
    // next time, when the queue starts with this byte again.
    sentOfFirst_ = skip + written;
    partial_ = buf[i];
    break;
  }
  return static_cast<long>(taken);
}

void CharsetLine::Close() {
  if (utf8_ && sentOfFirst_ > 0) {
    const WireForms& f = Forms();
    line_->Write(reinterpret_cast<const std::uint8_t*>(f.Bytes[partial_].data()) + sentOfFirst_,
                 f.Length[partial_] - sentOfFirst_);
    sentOfFirst_ = 0;
  }
  line_->Close();
}

}  // namespace comms
