// A row of the local screen as its characters, for a test to compare with the row it expects.
#pragma once

#include <string>

#include "platform/screen.h"

namespace support {

inline std::string Row(int y) {
  char buf[platform::SCREEN_COLS];
  return std::string(platform::ScreenRowChars(y, buf));
}

}  // namespace support
