// The key help screen: a fixed ANSI picture, drawn from a table of pieces so each row's bytes are
// built once and every column can be checked against the table.
#include "door/help.h"

#include <array>
#include <string>

#include "comms/console.h"
#include "comms/keys.h"
#include "door/mouse.h"

namespace door {

namespace {

using common::Text;

constexpr int HELP_ROWS = 21;
constexpr std::uint8_t GAP_ATTR = 0x07;  // what lies between the pieces: blanks on black

// Text at a column of a row in an attribute (foreground + 16 * background).
struct Piece {
  int Row, Column;
  std::uint8_t Attr;
  const char* Bytes;
};

constexpr std::uint8_t A(int fg, int bg) { return static_cast<std::uint8_t>(fg | (bg << 4)); }

// Everything but the seven lettered boxes, row by row, left to right.
constexpr Piece PIECES[] = {
    {3, 41, A(15, 0), "Moving around in Glimbar is a snap"},
    {8, 12, A(13, 0), "Most of you will be able to use your NORMAL CURSOR KEYS!"},
    {9, 3, A(14, 0), "If your Normal Cursor Keys dont work, then try using the keypad method."},
    {11, 56, A(14, 0), "Up"},
    {12, 57, A(9, 0), "\x1e"},
    {13, 57, A(15, 0), "8"},
    {14, 8, A(15, 0), "Use your keys to move around"},
    {14, 57, A(13, 0), "\xb3"},
    {15, 3, A(15, 0), "when the "},
    {15, 12, A(15, 4), " Lite Bar "},
    {15, 23, A(15, 0), "is on Top of what"},
    {15, 46, A(14, 0), "Left"},
    {15, 52, A(9, 0), "\x11"},
    {15, 53, A(15, 0), "4"},
    {15, 54, A(13, 0),
     "\xc4\xc4\xc4"
     "5\xc4\xc4\xc4"},
    {15, 61, A(15, 0), "6"},
    {15, 62, A(9, 0), "\x10"},
    {15, 65, A(14, 0), "Right"},
    {16, 2, A(15, 0), "you want to do, then just press "},
    {16, 34, A(10, 0), "<"},
    {16, 35, A(12, 0), "ENTER"},
    {16, 40, A(10, 0), ">"},
    {16, 57, A(13, 0), "\xb3"},
    {17, 57, A(15, 0), "2"},
    {18, 57, A(9, 0), "\x1f"},
    {19, 50, A(14, 0), "Down / SpaceBar"},
    {20, 47, A(14, 7), "  "},
    {20, 49, A(4, 7), "KeyPad "},
    {20, 56, A(0, 7), "Keys Method  "},
};

constexpr int BOX_COLUMNS[] = {3, 8, 13, 18, 23, 28, 33};
constexpr char BOX_LETTERS[] = "Glimbar";

// One row being built: pieces are added left to right, gaps become blanks on black.
struct RowBuilder {
  std::string Bytes;  // longer than one 255-byte text where the boxes are
  int Column = 1;
  int Attr = -1;  // the colour last set in this row; -1 none yet

  void SetAttr(std::uint8_t a) {
    if (Attr == a) return;
    Bytes += comms::AnsiColorCode(a);
    Attr = a;
  }
  void Put(int column, std::uint8_t attr, std::string_view text) {
    if (column > Column) {
      // A blank on another background would show as a coloured gap.
      if (Attr < 0 || (Attr >> 4) != 0) SetAttr(GAP_ATTR);
      Bytes += std::string(static_cast<std::size_t>(column - Column), ' ');
      Column = column;
    }
    SetAttr(attr);
    Bytes += text;
    Column += static_cast<int>(text.size());
  }
};

std::array<std::string, HELP_ROWS> BuildRows() {
  std::array<RowBuilder, HELP_ROWS> rows;
  // Line wrap on, a black background, the screen cleared and the cursor home (terminals of the
  // xterm kind leave it where it was on a clear).
  rows[0].Bytes = "\x1b[?7h\x1b[40m\x1b[2J\x1b[H";
  const std::uint8_t light = A(11, 1), letter = A(15, 1), shade = A(0, 1);
  for (int i = 0; i < 7; ++i) {
    int c = BOX_COLUMNS[i];
    rows[1].Put(c, light, "\xda");
    rows[1].Put(c + 1, shade, "\xc4\xc4\xc4\xbf");
    rows[2].Put(c, light, "\xb3 ");
    const char middle[3] = {BOX_LETTERS[i], ' ', 0};
    rows[2].Put(c + 2, letter, middle);
    rows[2].Put(c + 4, shade, "\xb3");
    rows[3].Put(c, light, "\xc0\xc4\xc4\xc4");
    rows[3].Put(c + 4, shade, "\xd9");
  }
  for (const Piece& p : PIECES) rows[p.Row - 1].Put(p.Column, p.Attr, p.Bytes);
  // The colours are reset at the end of the picture.
  rows[HELP_ROWS - 1].Bytes += "\x1b[0m";
  std::array<std::string, HELP_ROWS> out;
  for (int i = 0; i < HELP_ROWS; ++i) out[i] = std::move(rows[i].Bytes);
  return out;
}

const std::array<std::string, HELP_ROWS>& Rows() {
  static const std::array<std::string, HELP_ROWS> rows = BuildRows();
  return rows;
}

}  // namespace

const std::string& KeyHelpRow(int row) { return Rows()[static_cast<std::size_t>(row - 1)]; }

void ShowKeyHelp() {
  for (const std::string& row : Rows()) {
    // A row goes out in pieces that fit the console's texts; the bytes are those of one line.
    std::string_view rest = row;
    while (rest.size() > common::TEXT_MAX) {
      comms::ConWrite(Text(rest.substr(0, common::TEXT_MAX)));
      rest.remove_prefix(common::TEXT_MAX);
    }
    comms::ConWriteLn(Text(rest));
  }
  comms::ConSetColor(14, 0);
  comms::ConWriteLn(Text(std::string(17, ' ')) + "PRESS < ANY KEY > TO CONTINUE");
  // A press of a mouse button is any key too; a turn of the wheel is not.
  comms::KeyWaitOptions options;
  options.Mouse = CallerMouseOn();
  for (;;) {
    const comms::KeyInput in = comms::ConGetInput(options);
    if (in.Kind != comms::InputKind::Mouse || (in.Mouse.Kind != comms::CallerMouseKind::WheelUp &&
                                               in.Mouse.Kind != comms::CallerMouseKind::WheelDown))
      break;
  }
}

}  // namespace door
