// Every module of the communications layer back to the state of a fresh process, so a test never
// depends on what an earlier one left behind. A module added to the layer gets its reset here.
#pragma once

#include "comms/ansi.h"
#include "comms/charset.h"
#include "comms/chat.h"
#include "comms/keys.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "comms/wait.h"
#include "platform/screen.h"
#include "platform/wait.h"

namespace support {

inline void ResetCommsLayer() {
  comms::PortReset();
  comms::CharsetReset();
  comms::StartupReset();
  comms::KeysReset();
  comms::ChatReset();
  comms::StatusLineReset();
  comms::AnsiReset();
  comms::WaitForReset();
  platform::ScreenReset();
  platform::SignalsReset();
  platform::WaitReset();
}

}  // namespace support
