/*
 * Walks a byte buffer with one forward position that all reads share, so calls must follow the
 * order of the fields in the file. Field reads stop before a line end, line reads step over it. At
 * the end of the file both give empty text and the position stays put, so a caller can go on
 * reading a short file without checking.
 */
#include "common/dostext.h"

#include "common/strings.h"

namespace common {

namespace {
constexpr char CR = 13, LF = 10, CTRL_Z = 26;
}

bool DosTextReader::Eof() const { return pos_ >= bytes_.size() || bytes_[pos_] == CTRL_Z; }

bool DosTextReader::OnlyBlanksLeft() const {
  for (std::size_t i = pos_; i < bytes_.size() && bytes_[i] != CTRL_Z; ++i)
    if (static_cast<std::uint8_t>(bytes_[i]) > 0x20) return false;
  return true;
}

bool DosTextReader::AtLineEnd() const {
  return Eof() || bytes_[pos_] == CR || (lfEnds_ && bytes_[pos_] == LF);
}

void DosTextReader::SkipLineEnd() {
  if (Eof()) return;
  if (lfEnds_ && bytes_[pos_] == LF) {
    ++pos_;
    return;
  }
  if (bytes_[pos_] != CR) return;
  ++pos_;
  if (pos_ < bytes_.size() && bytes_[pos_] == LF) ++pos_;
}

Text DosTextReader::ReadField(std::size_t width) {
  std::size_t start = pos_;
  while (pos_ - start < width && !AtLineEnd()) ++pos_;
  // start may equal the buffer's size, which substr accepts and answers with an empty view.
  return Text(std::string_view(bytes_).substr(start, pos_ - start));
}

Text DosTextReader::ReadLine(std::size_t width) {
  Text t = ReadField(width);
  SkipLine();
  return t;
}

void DosTextReader::SkipLine() {
  while (!AtLineEnd()) ++pos_;
  SkipLineEnd();
}

bool DosTextReader::ReadNumber(std::int32_t& value) {
  value = 0;
  while (!Eof() && static_cast<std::uint8_t>(bytes_[pos_]) <= 0x20) ++pos_;
  if (Eof()) return true;
  std::size_t start = pos_;
  while (!Eof() && static_cast<std::uint8_t>(bytes_[pos_]) > 0x20 && pos_ - start < 32) ++pos_;
  std::string_view token = std::string_view(bytes_).substr(start, pos_ - start);
  // The position moves on before the token is judged, so after a failed read the next call starts
  // on the following line.
  SkipLine();
  bool ok = false;
  value = WholeNumber(token, &ok);
  return ok;
}

void AppendDosLine(std::string& out, std::string_view line) {
  out.append(line);
  out.append("\r\n");
}

}  // namespace common
