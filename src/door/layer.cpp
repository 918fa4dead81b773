/*
 * Restores the layer's start state by running each module's own reset in turn.
 */
#include "door/layer.h"

#include "door/buttons.h"
#include "door/doormain.h"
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
