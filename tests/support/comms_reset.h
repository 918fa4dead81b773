// The communications layer and the platform's state back to a fresh process's, so a test never
// depends on what an earlier one left behind.
#pragma once

#include "comms/layer.h"
#include "platform/layer.h"

namespace support {

inline void ResetCommsLayer() {
  comms::LayerReset();
  platform::LayerReset();
}

}  // namespace support
