/*
 * Delegates to the modules' own resets, because some state is private to its source file.
 */
#include "door/layer.h"

#include "door/doormain.h"
#include "door/layout.h"
#include "door/menu.h"
#include "door/nodemsg.h"
#include "door/renegade.h"

namespace door {

void LayerReset() {
  LayoutReset();
  MenuReset();
  RenegadeReset();
  DoorMainReset();
  NodeMessageReset();
}

}  // namespace door
