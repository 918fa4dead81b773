/*
 * Turns layout bytes into the shared Layout in two steps, parsing into a static buffer and then
 * deriving the table for one node, and gives access to its buttons by 1-based number.
 */
#include "door/buttons.h"

#include "common/errors.h"
#include "common/strings.h"
#include "platform/files.h"

namespace door {

LayoutRecord Layout;

namespace {

// Kept outside any stack frame: the parsed form holds 88 buttons of 255-byte texts.
common::LayoutFile Parsed;
Text Node;

// Slot returns a reference, so a number outside the table needs an object that outlives the call.
const ButtonSlot EmptySlot{};

}  // namespace

Text NodeText() { return Node; }

void LoadLayout(const std::string& bytes, const Text& node) {
  common::ParseLayout(bytes, Parsed);
  common::DeriveLayout(Parsed, node, Layout);
  Node = node;
}

void ReadLayout(const Text& path, const Text& node) {
  std::string bytes;
  int rc = platform::FileReadAll(path.view(), bytes, nullptr, common::LAYOUT_READ_MAX);
  if (rc != 0) common::ThrowRunTimeError(rc, path.str(), platform::LastFileRefusalText());
  LoadLayout(bytes, node);
}

const ButtonSlot& Slot(int n) {
  if (n < 1 || n > BUTTON_SLOTS) return EmptySlot;
  // Button 1 is element 0 and button 88 element 87; 0 and 89 were turned away above.
  return Layout.Buttons[n - 1];
}

std::int16_t UsableButton(int n) {
  if (n < 1 || n > BUTTON_SLOTS) return 1;
  return static_cast<std::int16_t>(n);
}

void LayoutReset() {
  for (ButtonSlot& s : Layout.Buttons) s = ButtonSlot{};
  Layout.Settings = common::LayoutSettings{};
  Layout.ButtonCount = 0;
  Layout.DoitPath = Text();
  Node = Text();
}

}  // namespace door
