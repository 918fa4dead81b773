#include "comms/charset_report.h"

namespace comms {

namespace {

constexpr std::uint8_t ESC = 27;
// Rows and columns of up to four digits: the longest answer held is 11 bytes.
constexpr int MAX_DIGITS = 4;

}  // namespace

void CursorReportMatcher::Await(bool hold, std::string& through) {
  looking_ = column_ == 0;
  hold_ = hold;
  if (!hold_) GiveUp(through);
}

void CursorReportMatcher::GiveUp(std::string& through) {
  through += held_;
  held_.clear();
  state_ = ReportState::Nothing;
}

void CursorReportMatcher::Take(std::uint8_t b, std::string& through) {
  if (!looking_) {
    through += static_cast<char>(b);
    return;
  }
  using enum ReportState;
  const bool digit = b >= '0' && b <= '9';
  ReportState next = Nothing;  // Nothing: b is no next part of an answer
  switch (state_) {
    case Nothing:
      if (b == ESC) next = Esc;
      break;
    case Esc:
      if (b == '[') next = Bracket;
      break;
    case Bracket:
    case Row:
      if (digit && (state_ == Bracket || digits_ < MAX_DIGITS)) next = Row;
      if (b == ';' && state_ == Row) next = Semicolon;
      break;
    case Semicolon:
    case Column:
      if (digit && (state_ == Semicolon || digits_ < MAX_DIGITS)) {
        next = Column;
        col_ = (state_ == Semicolon ? 0 : col_ * 10) + (b - '0');
      }
      if (b == 'R' && state_ == Column) {
        // The answer: taken out whole, and no other is looked for.
        column_ = col_;
        looking_ = false;
        held_.clear();
        state_ = Nothing;
        return;
      }
      break;
  }
  if (next == Nothing) {
    if (state_ == Nothing) {
      through += static_cast<char>(b);
      return;
    }
    GiveUp(through);
    return Take(b, through);  // it may start an answer itself
  }
  digits_ = next == state_ ? digits_ + 1 : 1;
  held_ += static_cast<char>(b);
  state_ = next;
}

}  // namespace comms
