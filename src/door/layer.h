// The state of a call (or of glimset's session) that this layer keeps, back to a fresh process's
// in one call, so that a test never depends on what an earlier one left behind.
#pragma once

namespace door {

// Every module's reset of the layer; a module with state of its own adds its reset here (a test
// checks that none is left out).
void LayerReset();

}  // namespace door
