#include "door/doormain.h"

#include "comms/console.h"
#include "comms/keys.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "door/buttons.h"
#include "door/handoff.h"
#include "door/help.h"
#include "door/menu.h"
#include "door/mouse.h"
#include "door/nodemsg.h"
#include "door/renegade.h"

namespace door {

DoorStateRecord DoorState;

namespace {

constexpr std::uint8_t KEY_GRAVE = 0x60;
constexpr std::uint8_t KEY_NO_ACTION = '=';
constexpr std::int16_t SYSOP_LEVEL = 250;

enum class Direction { None, Up, Down, Right, Left };

// Remote keys: keypad digits and the final letter of an ANSI cursor sequence. Local keys add the
// PC scan codes of the cursor keys, which arrive after a 0 (so F7-F10 act like A-D as well).
Direction RemoteDirection(std::uint8_t k) {
  switch (k) {
    case '8':
    case 'A':
      return Direction::Up;
    case '2':
    case 'B':
    case ' ':
      return Direction::Down;
    case '6':
    case 'C':
      return Direction::Right;
    case '4':
    case 'D':
      return Direction::Left;
    default:
      return Direction::None;
  }
}

Direction LocalDirection(std::uint8_t k) {
  switch (k) {
    case 'H':
      return Direction::Up;
    case 'P':
      return Direction::Down;
    case 'M':
      return Direction::Right;
    case 'K':
      return Direction::Left;
    default:
      return RemoteDirection(k);
  }
}

std::int16_t Neighbour(const ButtonSlot& b, Direction d) {
  switch (d) {
    case Direction::Up:
      return b.Up;
    case Direction::Down:
      return b.Down;
    case Direction::Right:
      return b.Right;
    case Direction::Left:
      return b.Left;
    case Direction::None:
      break;
  }
  return 0;
}

// A message from another node is shown after each of the caller's keys and mouse presses.
std::uint8_t RemoteKey() {
  for (;;) {
    comms::KeyWaitOptions options;
    options.Mouse = CallerMouseOn();
    const comms::KeyInput in = comms::ConGetInput(options);
    const std::uint8_t k = in.Kind == comms::InputKind::Mouse ? CallerClick(in.Mouse) : in.Key;
    CheckNodeMessage();
    if (RemoteMenuKey(k)) return k;
  }
}

// At the console a message from another node is shown before the wait for the sysop's key.
// With the layout's mouse flag the key may also be a click (MouseSelect).
std::uint8_t LocalKey() {
  CheckNodeMessage();
  int k = Layout.Settings.MouseFlag == "Y" ? MouseSelect() : comms::LocalWaitKey();
  // A keyboard that has ended can never choose a button; waiting on it would hold the node
  // forever, so the door ends as a quit would.
  if (k < 0) comms::ExitDoor(0);
  if (k == comms::KEY_ESC) {
    comms::SetStatusText(" Sysop Keys Activated ");
    comms::RefreshStatusLine();
    comms::ConGetKey();  // one sysop key; whatever it returns has no action here
    return KEY_NO_ACTION;
  }
  return static_cast<std::uint8_t>(k);
}

void ShowHighlight() {
  const ButtonSlot& b = Slot(MenuState.HighlightedButton);
  comms::ConGotoXY(b.X, b.Y);
  PaintHighlight();
  DrawStatusBar();
}

}  // namespace

bool RemoteMenuKey(std::uint8_t k) {
  return RemoteDirection(k) != Direction::None || k == '?' || k == KEY_GRAVE || k == comms::KEY_ENTER;
}

void MenuLoop() {
  const bool remote = comms::CallerInfo.BaudRate != 0;
  MenuState.HighlightedButton = UsableButton(Layout.Settings.DefaultButton);
  ShowHighlight();
  for (;;) {
    MenuState.PreviousButton = MenuState.HighlightedButton;
    std::uint8_t key = remote ? RemoteKey() : LocalKey();
    DoorState.LastKey = key;

    if (key == KEY_GRAVE && comms::CallerInfo.SecurityLevel >= SYSOP_LEVEL) WriteSysopMenu();

    Direction d = remote ? RemoteDirection(key) : LocalDirection(key);
    if (d != Direction::None)
      MenuState.HighlightedButton = UsableButton(Neighbour(Slot(MenuState.HighlightedButton), d));

    if (key == '?') {
      ShowKeyHelp();
      comms::ConClearScreen();
      PaintMenu();
      ShowHighlight();
    }

    MoveHighlight();
    UpdateStatusText();
    if (key == comms::KEY_ENTER) break;
  }
  WriteDoitMenu();
  std::int16_t left = comms::TimeLeft();
  std::int16_t used = comms::MinutesUsed();
  if (static_cast<std::int16_t>(DoorState.StartTimeLeft - used) != left) SaveUserMinutes();
}

void PaintFirstScreen() {
  comms::ConClearScreen();
  PaintMenu();
  MenuState.HighlightedButton = UsableButton(Layout.Settings.DefaultButton);
  ShowHighlight();
}

void DoorMain() {
  ReadUserRecordNumber();
  DoorState.StartTimeLeft = comms::TimeLeft();
  DoorState.StartTimeAllowed = comms::CallerInfo.TimeAllowed;
  // The command line names the layout (parameter 2) and the node (parameter 3).
  ReadLayout(comms::ParamStr(2), comms::ParamStr(3));
  NodeMessageWatch();
  FindRenegadeLayout();
  comms::LogCall("node messages by " + NodeMessageWatchText() + ", " + RenegadeLayoutText());
  MarkNodeActivity();
  comms::ConClearScreen();
  // The cursor is hidden before the art, so a slow line never shows it running over the picture.
  CallerTerminalForMenu();
  PaintMenu();
  MenuState.HighlightedButton = Layout.Settings.DefaultButton;  // shown as read until the first key
  UpdateStatusText();
  LogoffIfOutOfTime();
  MenuLoop();
  MouseHide();
  comms::ConClearScreen();
  comms::ExitDoor(0);
}

void DoorMainReset() { DoorState = DoorStateRecord{}; }

}  // namespace door
