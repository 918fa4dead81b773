// The local ANSI interpreter: carries out on LocalScreen what the caller's terminal is sent.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace comms {

struct AnsiStateRecord {
  common::Text EscapeBuffer;  // its length is the state: 0 text, 1 ESC, 2 ESC [, 3+ parameters
  int SavedRow = 1, SavedColumn = 1;
};

// What the interpreter holds between bytes, which only it changes.
const AnsiStateRecord& AnsiState();

void AnsiPutChar(std::uint8_t c);
// The same as AnsiPutChar for every byte in order; plain text goes to the screen in runs.
void AnsiWrite(std::string_view bytes);
void AnsiReset();

}  // namespace comms
