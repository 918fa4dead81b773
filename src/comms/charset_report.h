// The terminal's answer to a cursor-position request (ESC [ row ; column R), found among the
// bytes from the caller's line and taken out of them.
#pragma once

#include <cstdint>
#include <string>

namespace comms {

// Where the bytes held so far stand in an answer.
enum class ReportState {
  Nothing,    // none held
  Esc,        // ESC
  Bracket,    // ESC [
  Row,        // the row's digits
  Semicolon,  // ";"
  Column,     // the column's digits
};

class CursorReportMatcher {
 public:
  // Looks for one answer (unless one came already). While `hold` an answer split over reads is
  // put together; without, what is held is let through at once (the caller gets it).
  void Await(bool hold, std::string& through);
  // One byte from the line: held as part of an answer, taken as its end, or let through.
  void Take(std::uint8_t b, std::string& through);
  // Lets through what is held, as it came.
  void GiveUp(std::string& through);
  // The column the answer gave; 0 until one came.
  int Column() const { return column_; }
  bool Holds() const { return state_ != ReportState::Nothing; }
  bool Holding() const { return hold_; }
  std::size_t Held() const { return held_.size(); }

 private:
  bool looking_ = false, hold_ = false;
  std::string held_;
  ReportState state_ = ReportState::Nothing;
  int digits_ = 0;  // in the row or column being read
  int col_ = 0, column_ = 0;
};

}  // namespace comms
