// Reading DOS text files held in memory: CR ends a line (a LF right after it belongs to the line
// end), Ctrl-Z or the last byte ends the file. A LF alone is an ordinary byte in menu and display
// files; in the files a sysop may write with a Linux editor it ends a line too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"

namespace common {

enum class LineEnds {
  Cr,      // CR or CR LF ends a line; a lone LF is part of it (.MNU files, display files)
  CrOrLf,  // a lone LF ends a line as well (configuration, drop files, the layout file)
};

class DosTextReader {
 public:
  DosTextReader() = default;
  explicit DosTextReader(std::string bytes, LineEnds ends = LineEnds::Cr)
      : bytes_(std::move(bytes)), lfEnds_(ends == LineEnds::CrOrLf) {}

  // True when the next byte is Ctrl-Z or there is none.
  bool Eof() const;
  // True when nothing but bytes up to 0x20 (blanks, tabs, line ends) stand before the end.
  bool OnlyBlanksLeft() const;
  // Up to width bytes of the current line; the line end is not consumed, so the next field
  // continues on the same line. Empty at a line end or at the end of the file.
  Text ReadField(std::size_t width);
  // A field of width w, then the rest of the line and its line end are skipped.
  Text ReadLine(std::size_t width = TEXT_MAX);
  void SkipLine();
  // The drop-file number rule: bytes up to 0x20 (blanks, tabs, line ends) are skipped, the run of
  // bytes above 0x20 after them (at most 32) is the token, then the rest of its line is skipped.
  // At the end of the file the value is 0 and the read succeeds; a token that is not a whole
  // number fails.
  bool ReadNumber(std::int32_t& value);
  void Rewind() { pos_ = 0; }
  std::size_t Position() const { return pos_; }

 private:
  bool AtLineEnd() const;
  void SkipLineEnd();

  std::string bytes_;
  std::size_t pos_ = 0;
  bool lfEnds_ = false;
};

// Lines for writing: every line ends with CR LF.
void AppendDosLine(std::string& out, std::string_view line);

}  // namespace common
