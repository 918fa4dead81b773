#include "door/layout.h"

#include "common/errors.h"
#include "common/strings.h"
#include "comms/startup.h"
#include "platform/files.h"

namespace door {

LayoutRecord Layout;

namespace {

std::int16_t Low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Kept outside any stack frame: the parsed form holds 88 buttons of 255-byte texts.
common::LayoutFile Parsed;

const ButtonSlot EmptySlot{};

}  // namespace

Text NodeText() { return comms::ParamStr(3); }

void LoadLayout(const std::string& bytes, const Text& node) {
  common::ParseLayout(bytes, Parsed);
  // Slots above both the old and the new count are empty already; leaving them untouched keeps
  // the start of a call free of page faults for the 88-slot table.
  const int used = Layout.ButtonCount > Parsed.ButtonCount ? Layout.ButtonCount : Parsed.ButtonCount;
  Layout.Settings = Parsed.Settings;
  Layout.ButtonCount = Parsed.ButtonCount;
  Layout.DoitPath = Parsed.Settings.MnuPath + "\\DOIT" + node + ".MNU";
  for (int n = 1; n <= used && n <= BUTTON_SLOTS; ++n) {
    ButtonSlot& slot = Layout.Buttons[n - 1];
    slot = ButtonSlot{};
    if (n > Parsed.ButtonCount) continue;
    const common::Button& b = Parsed.Buttons[n - 1];
    slot.Title = b.Title;
    slot.MenuName = b.MenuName;
    slot.X = Low16(common::WholeNumber(b.X.view()));
    slot.Y = Low16(common::WholeNumber(b.Y.view()));
    slot.Down = b.Down;
    slot.Right = b.Right;
    slot.Up = b.Up;
    slot.Left = b.Left;
    slot.CommandKey = common::StripChar(b.CommandKey, ' ');
    slot.NormalFg = b.NormalFg;
    slot.NormalBg = b.NormalBg;
    slot.HighFg = b.HighFg;
    slot.HighBg = b.HighBg;
    slot.PauseFlag = b.PauseFlag;
    slot.MnuFile = common::StripChar(Parsed.Settings.MnuPath + "\\" + b.MenuName + ".MNU", ' ');
  }
}

void ReadLayout() {
  Text path = comms::ParamStr(2);
  std::string bytes;
  int rc = platform::FileReadAll(path.view(), bytes);
  if (rc != 0) common::ThrowRunTimeError(rc, path.str());
  LoadLayout(bytes, NodeText());
}

const ButtonSlot& Slot(int n) {
  if (n < 1 || n > BUTTON_SLOTS) return EmptySlot;
  // Buttons count from 1 and the array from 0: button 88 is Buttons[87], while 0 and 89 have
  // already returned EmptySlot.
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
}

}  // namespace door
