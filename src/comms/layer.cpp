/*
 * Resets the comms layer by running its modules' own resets in turn.
 */
#include "comms/layer.h"

#include "comms/ansi.h"
#include "comms/charset.h"
#include "comms/chat.h"
#include "comms/console.h"
#include "comms/keys.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "comms/wait.h"

namespace comms {

void LayerReset() {
  // Output still queued is dropped here, whereas PortClose flushes it first.
  PortReset();
  CharsetReset();
  StartupReset();
  KeysReset();
  ChatReset();
  ConsoleReset();
  StatusLineReset();
  AnsiReset();
  WaitForReset();
}

}  // namespace comms
