#include "door/menu.h"

#include "common/buttontable.h"
#include "common/dostext.h"
#include "common/strings.h"
#include "comms/console.h"
#include "comms/showfile.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "door/buttons.h"
#include "door/renegade.h"
#include "platform/files.h"

namespace door {

MenuStateRecord MenuState;

namespace {

// What a bottom screen can show: two lines of at most 79 characters, the rest of each skipped.
constexpr std::size_t BOTTOM_FILE_READ_MAX = 64 * 1024;

// The bottom screen is read once per call, at its first draw: the status bar is drawn again on
// every move of the bar, and each read is a chance for a bad file to cost something.
struct BottomScreenRecord {
  bool Read = false;   // the file has been tried
  bool Shown = false;  // it could be read; Lines hold what it shows
  Text Lines[2];
};
BottomScreenRecord Bottom;

std::int16_t Colour(const Text& field) { return common::Low16(common::WholeNumber(field.view())); }

void GotoButton(int n) {
  const ButtonSlot& b = Slot(n);
  comms::ConGotoXY(b.X, b.Y);
}

void Piece(int x, int colour, const Text& text) {
  comms::ConGotoXY(static_cast<std::int16_t>(x), 23);
  comms::ConSetColor(static_cast<std::int16_t>(colour), 0);
  comms::ConWrite(text);
}

void PieceInt(int x, int colour, std::int16_t n) {
  comms::ConGotoXY(static_cast<std::int16_t>(x), 23);
  comms::ConSetColor(static_cast<std::int16_t>(colour), 0);
  comms::ConWriteInt(n);
}

}  // namespace

void PaintMenu() {
  comms::ConShowFile(Layout.Settings.BackgroundFile, false);
  for (int n = 1; n <= common::MAX_BUTTONS; ++n) {
    GotoButton(n);
    PaintButton(n);
  }
  DrawStatusBar();
}

void PaintButton(int n) {
  const ButtonSlot& b = Slot(n);
  comms::ConSetColor(Colour(b.NormalFg), Colour(b.NormalBg));
  comms::ConWrite(b.Title);
}

void PaintHighlight() {
  const ButtonSlot& b = Slot(MenuState.HighlightedButton);
  comms::ConSetColor(Colour(b.HighFg), Colour(b.HighBg));
  // The bar over a late-night entry shows who it is for; the title itself stays as it is.
  comms::ConWrite(common::HighlightText(b.Title));
}

void MoveHighlight() {
  GotoButton(MenuState.PreviousButton);
  PaintButton(MenuState.PreviousButton);
  GotoButton(MenuState.HighlightedButton);
  PaintHighlight();
}

void RepaintMenu() {
  PaintMenu();
  MenuState.HighlightedButton = UsableButton(Layout.Settings.DefaultButton);
  MenuState.PreviousButton = MenuState.HighlightedButton;
  GotoButton(MenuState.HighlightedButton);
  PaintHighlight();
  DrawStatusBar();
}

void DrawStatusBar() {
  comms::ConSetColor(0, 0);
  const Text& bottom = Layout.Settings.BottomFile;
  if (!bottom.empty()) {
    if (!Bottom.Read) {
      Bottom.Read = true;
      std::string bytes;
      // The bottom screen is optional: one that cannot be read is simply left out.
      if (platform::FileReadAll(bottom.view(), bytes, nullptr, BOTTOM_FILE_READ_MAX) == 0) {
        common::DosTextReader r(std::move(bytes));
        Bottom.Lines[0] = r.ReadLine(79);
        Bottom.Lines[1] = r.ReadLine(79);
        Bottom.Shown = true;
      }
    }
    if (Bottom.Shown) {
      comms::ConGotoXY(1, 21);
      comms::ConSetColor(14, 0);
      comms::ConWriteLn(Bottom.Lines[0]);
      comms::ConWriteLn(Bottom.Lines[1]);
      comms::ConSetColor(0, 0);
    }
    comms::ConSetColor(0, 0);
  }
  comms::ConSetColor(0, 0);

  Piece(1, 9, "Node: ");
  Piece(7, 12, NodeText());
  Piece(10, 9, "Time Left: ");
  PieceInt(21, 12, comms::TimeLeft());
  Piece(25, 9, "Level: ");
  PieceInt(32, 12, comms::CallerInfo.SecurityLevel);
  Piece(38, 9, "Waiting Mail: ");
  comms::ConGotoXY(52, 23);
  comms::ConSetColor(12, 0);
  ReadUserRecord();
  comms::ConWriteInt(UserRecord.WaitingMail());
  Piece(55, 9, "Baud: ");
  Piece(61, 12, common::DecimalText(comms::CallerInfo.BaudRate));
  Piece(70, 10, "HELP = ");
  Piece(78, 11, "?");
}

void UpdateStatusText() {
  Text b = common::DecimalText(MenuState.HighlightedButton).substr(0, 3);
  b.resize(3, ' ');
  comms::SetStatusText("Glimbar-  Node: " + NodeText() + "  Bar: " + b);
  comms::RefreshStatusLine();
}

void MenuReset() {
  MenuState = MenuStateRecord{};
  Bottom = BottomScreenRecord{};
}

}  // namespace door
