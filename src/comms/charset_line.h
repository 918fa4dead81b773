// The caller's line with the character set on top: the door's bytes as they are, or as UTF-8
// through the row of the code page in force (platform/codepage.h), and the typed characters back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "comms/charset_report.h"
#include "platform/codepage.h"
#include "platform/serial_filter.h"

namespace comms {

// The bytes a UTF-8 terminal needs to show door byte b as a BBS terminal shows it in the page:
// 0x80-0xFF and the control bytes such a terminal draws as pictures become their characters; NUL,
// BEL, BS, HT, LF, FF, CR, ESC, DEL and the printable ASCII bytes (escape sequences among them)
// stay as they are.
std::string_view Utf8FormOf(std::uint8_t b, const platform::CodePage& page = platform::CodePage437());

// Turns a UTF-8 key stream back into the page's bytes, one byte at a time: ASCII stays, a whole
// character becomes its byte, and one the page has no printable byte for (the pictures of the
// control bytes included, which a typed character must never turn into: an XOFF, an ENTER, an
// ESC) is dropped, as are broken sequences.
class Utf8KeyDecoder {
 public:
  explicit Utf8KeyDecoder(const platform::CodePage& page = platform::CodePage437()) : page_(&page) {}
  void Feed(std::uint8_t b, std::string& out);

 private:
  const platform::CodePage* page_;
  char32_t code_ = 0;
  char32_t least_ = 0;  // the smallest code point the sequence may give (no overlong forms)
  int need_ = 0;        // continuation bytes still to come
};

// A filter around the port's device that translates in UTF-8 mode, and that takes the terminal's
// answer to a cursor-position request out of the input. Bytes are counted in door bytes, so flow
// control and the send budget are as with the bytes as they are.
class CharsetLine : public platform::SerialFilter {
 public:
  explicit CharsetLine(std::unique_ptr<platform::SerialDevice> line) : SerialFilter(std::move(line)) {}

  // From now on the door's bytes go out as UTF-8 through the page and the caller's come back as
  // its bytes. `carried`: bytes already taken from the line that the door has not read, decoded
  // first.
  void SpeakUtf8(std::string_view carried, const platform::CodePage& page = platform::CodePage437());
  // Looks for the one answer to a cursor-position request (ESC [ row ; column R) and takes it out
  // of the input. While `hold` an answer split over reads is put together; without, only one
  // that arrives whole is taken, so a key is never held back waiting for what may never come.
  void AwaitReport(bool hold);
  // The column the answer gave; 0 until one came.
  int ReportedColumn() const { return report_.Column(); }

  long Read(std::uint8_t* buf, std::size_t n) override;

 private:
  // The bytes the report matcher let through, to the door.
  void Pass();

  bool utf8_ = false;
  Utf8KeyDecoder decoder_;
  CursorReportMatcher report_;
  std::string through_;  // let through by the matcher, not yet decoded
  std::string out_;      // the door's bytes from the line not yet read
};

}  // namespace comms
