// Text and ANSI file display, and the ANSI probe.
#pragma once

#include <cstdint>

#include "common/text.h"

namespace comms {

void ConShowFile(const common::Text& path, bool paging);
bool AnsiProbe();
std::int16_t WaitRemoteChar(std::int16_t seconds);  // the byte, or -1 on time-out

}  // namespace comms
