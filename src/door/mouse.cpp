#include "door/mouse.h"

#include "comms/console.h"
#include "comms/keys.h"
#include "comms/startup.h"
#include "comms/wait.h"
#include "door/buttons.h"
#include "door/menu.h"
#include "platform/devices.h"

namespace door {

bool MouseReset() { return platform::Mouse().SetReporting(false); }

void MouseShow() { platform::Mouse().SetReporting(true); }

void MouseHide() { platform::Mouse().SetReporting(false); }

int ButtonAt(int column, int row) {
  for (int i = 1; i <= BUTTON_SLOTS; ++i) {
    const ButtonSlot& b = Slot(i);
    // Empty slots and untitled buttons have no width, so they are never hit.
    if (row == b.Y && b.X <= column && column < b.X + static_cast<int>(b.Title.size())) return i;
  }
  return 0;
}

void CallerTerminalForMenu() { comms::ConCallerModesOn(Layout.Settings.MouseFlag == "Y"); }

bool CallerMouseOn() { return comms::ConCallerMouseOn(); }

std::uint8_t CallerClick(const comms::CallerMouseReport& r) {
  switch (r.Kind) {
    case comms::CallerMouseKind::WheelUp:
      return 'A';
    case comms::CallerMouseKind::WheelDown:
      return 'B';
    case comms::CallerMouseKind::Right:
    case comms::CallerMouseKind::Middle:
      return comms::KEY_ENTER;
    case comms::CallerMouseKind::Left:
      break;
  }
  const int hit = ButtonAt(r.Column, r.Row);
  if (hit == 0) return 0;
  if (hit == MenuState.HighlightedButton) return comms::KEY_ENTER;
  MenuState.PreviousButton = MenuState.HighlightedButton;
  MenuState.HighlightedButton = static_cast<std::int16_t>(hit);
  MoveHighlight();
  UpdateStatusText();
  return 0;
}

// Where the mouse driver was asked over and over for its state, the one wait sleeps until a key
// or a mouse event comes, so mouse mode costs no CPU while nothing happens.
std::uint8_t MouseSelect() {
  MenuState.PreviousButton = MenuState.HighlightedButton;
  MouseShow();
  platform::KeyboardDevice& keyboard = platform::Keyboard();
  comms::WaitSet what;
  what.Local = true;
  what.Mouse = true;
  for (;;) {
    switch (comms::WaitFor(what)) {
      case comms::WaitEvent::Signal:
        comms::EndOnSignal(what);
        break;
      case comms::WaitEvent::LocalKey:
        // The pointer stays visible: the next pass is mouse mode again.
        if (int k = keyboard.ReadKey(); k >= 0) return static_cast<std::uint8_t>(k);
        break;
      case comms::WaitEvent::LocalEnd:
        // Nobody is left at the console to choose a button.
        comms::ExitDoor(0);
      case comms::WaitEvent::Mouse: {
        platform::MouseReport r;
        if (!platform::Mouse().ReadReport(&r)) break;
        MenuState.PreviousButton = MenuState.HighlightedButton;
        if (r.Buttons == platform::MOUSE_RIGHT || r.Buttons == platform::MOUSE_MIDDLE) {
          MouseHide();
          return comms::KEY_ENTER;
        }
        if (r.Buttons == platform::MOUSE_LEFT) {
          if (int hit = ButtonAt(r.Column, r.Row)) {
            MenuState.HighlightedButton = static_cast<std::int16_t>(hit);
            MoveHighlight();
            UpdateStatusText();
          }
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace door
