// The caller's character set. The door speaks code page 437 throughout; a caller whose terminal
// is UTF-8 gets every byte as the character a CP437 BBS terminal would draw for it, and what it
// types comes back as CP437 bytes. In auto the set is chosen once, before the first paint, by the
// first answer that decides: a cursor-position probe asking the terminal how many cells a two-byte
// UTF-8 character took, or a telnet terminal type that names a BBS terminal (CP437).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/text.h"
#include "platform/devices.h"

namespace comms {

struct CharsetStateRecord {
  bool Utf8 = false;    // the caller gets UTF-8
  common::Text Reason;  // why, for the call's line
};
extern CharsetStateRecord CharsetState;

// True for the values --charset takes: cp437, utf8, auto (and empty, the default).
bool CharsetOptionKnown(std::string_view value);
// Chooses the caller's character set as --charset and the line say (the default: auto on a
// telnet or handed-over line, cp437 on a COM port the door opened without telnet) and puts it in
// force. Ends the call (exit code 0) when the line is lost while it asks.
void CharsetChoose();
// "utf8 (why)" or "cp437 (why)".
common::Text CharsetDescription();
void CharsetReset();

// True when a telnet terminal type names a BBS terminal, which draws code page 437 itself.
bool BbsTerminalType(std::string_view type);

// The bytes a UTF-8 terminal needs to show door byte b as a CP437 BBS terminal shows it: 0x80-0xFF
// and the control bytes such a terminal draws as pictures become their characters; NUL, BEL, BS,
// HT, LF, FF, CR, ESC and the printable ASCII bytes (escape sequences among them) stay as they are.
std::string_view Utf8FormOf(std::uint8_t b);

// Turns a UTF-8 key stream back into code page 437, one byte at a time: ASCII stays, a whole
// character becomes its CP437 byte, and one CP437 has no printable byte for (the pictures of the
// control bytes included, which a typed character must never turn into: an XOFF, an ENTER, an
// ESC) is dropped, as are broken sequences.
class Utf8KeyDecoder {
 public:
  void Feed(std::uint8_t b, std::string& out);

 private:
  char32_t code_ = 0;
  char32_t least_ = 0;  // the smallest code point the sequence may give (no overlong forms)
  int need_ = 0;        // continuation bytes still to come
};

// The caller's line with the character set on top: a filter around the device that translates
// in UTF-8 mode, and that takes the terminal's answer to a cursor-position request out of the
// input. Bytes are counted in door bytes, so flow control and the send budget are as on CP437.
class CharsetLine : public platform::SerialDevice {
 public:
  explicit CharsetLine(std::unique_ptr<platform::SerialDevice> line);

  // From now on the door's bytes go out as UTF-8 and the caller's come back as CP437. `carried`:
  // bytes already taken from the line that the door has not read, decoded first.
  void SpeakUtf8(std::string_view carried);
  bool SpeaksUtf8() const { return utf8_; }
  // Looks for the one answer to a cursor-position request (ESC [ row ; column R) and takes it out
  // of the input. While `hold` an answer split over reads is put together; without, only one
  // that arrives whole is taken, so a key is never held back waiting for what may never come.
  void AwaitReport(bool hold);
  // The column the answer gave; 0 until one came.
  int ReportedColumn() const { return column_; }

  long Read(std::uint8_t* buf, std::size_t n) override;
  long Write(const std::uint8_t* buf, std::size_t n) override;
  bool Carrier() override { return line_->Carrier(); }
  bool ClearToSend() override { return line_->ClearToSend(); }
  void SetSpeed(std::int32_t bps) override { line_->SetSpeed(bps); }
  void SetLine(int d, int p, int s) override { line_->SetLine(d, p, s); }
  int PollFd() override { return line_->PollFd(); }
  int CarrierCheckMs() override { return line_->CarrierCheckMs(); }
  // In the line's own bytes: only whether it falls between two looks counts.
  long Unsent() override { return line_->Unsent(); }
  void Close() override;
  platform::PeerTerminal Peer() override { return line_->Peer(); }

 private:
  void Take(std::uint8_t b);     // one byte from the line, past the report matcher
  void Matched(std::uint8_t b);  // one byte the matcher let through
  void GiveUpMatch();

  std::unique_ptr<platform::SerialDevice> line_;
  bool utf8_ = false;
  Utf8KeyDecoder decoder_;
  std::string out_;  // the door's bytes from the line not yet read
  // The report matcher: looking, holding a split answer, what it holds, and the answer.
  bool looking_ = false, hold_ = false;
  std::string held_;
  int phase_ = 0;   // 0 nothing held, 1 ESC, 2 ESC [, 3 row digits, 4 ";", 5 column digits
  int digits_ = 0;  // in the row or column being read
  int col_ = 0, column_ = 0;
  // Output: how much of the wire form of the door byte that the next Write starts with already
  // went out, and that byte (for Close).
  std::size_t sentOfFirst_ = 0;
  std::uint8_t partial_ = 0;
  std::string wire_;
};

}  // namespace comms
