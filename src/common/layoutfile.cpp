#include "common/layoutfile.h"

#include "common/dostext.h"
#include "common/strings.h"

namespace common {

namespace {

std::int16_t NumberField(DosTextReader& r, std::size_t width) {
  return Low16(WholeNumber(r.ReadField(width).view()));
}

// Exactly width characters: cut, or padded with blanks.
std::string Fixed(const Text& t, std::size_t width) {
  std::string s(t.view().substr(0, width));
  s.resize(width, ' ');
  return s;
}

// A neighbour outside 0..99 would not fit its two columns and would shift every later field;
// it is written as 00 (not set), which the door reads as "go to button 1".
std::string Neighbour(std::int16_t n) {
  if (n < 0 || n > 99) return "00";
  return TwoDigit(static_cast<std::uint16_t>(n)).str();
}

}  // namespace

void ParseLayout(const std::string& bytes, LayoutFile& out) {
  // Only the slots in use are reset: the record is large, and a slot never filled costs nothing
  // until it is touched.
  const int previous = out.ButtonCount < BUTTON_SLOTS ? out.ButtonCount : BUTTON_SLOTS;
  out.Settings = LayoutSettings{};
  // Lone LF line ends too: a layout saved by a Linux editor would otherwise read as one button,
  // and glimset would then save only that one.
  DosTextReader r(bytes, LineEnds::CrOrLf);
  LayoutSettings& s = out.Settings;
  s.MnuPath = r.ReadLine();
  s.BackgroundFile = StripChar(r.ReadLine(), ' ');
  s.DataPath = StripChar(r.ReadLine(), ' ');
  s.DefaultButton = Low16(WholeNumber(StripChar(r.ReadLine(), ' ').view()));
  s.BottomFile = StripChar(r.ReadLine(), ' ');
  s.MouseFlag = r.ReadLine(1);
  s.FallbackMenu = r.ReadLine();
  for (int i = 0; i < 4; ++i) r.SkipLine();

  int n = 1;
  do {
    Button& b = out.Buttons[n - 1];
    b = Button{};
    for (int i = 0; i < 3; ++i) r.SkipLine();
    b.Title = ReplaceAll(r.ReadLine(TITLE_WIDTH), "~", " ");
    b.MenuName = r.ReadField(10);
    b.X = r.ReadField(2);
    b.Y = r.ReadField(2);
    r.ReadField(2);
    b.Down = NumberField(r, 2);
    b.Right = NumberField(r, 2);
    b.Up = NumberField(r, 2);
    b.Left = NumberField(r, 2);
    r.ReadField(2);
    b.CommandKey = r.ReadField(10);
    b.NormalFg = r.ReadField(2);
    b.NormalBg = r.ReadField(2);
    b.HighFg = r.ReadField(2);
    b.HighBg = r.ReadField(2);
    r.ReadField(2);
    b.PauseFlag = r.ReadLine(1);
    ++n;
  } while (n != MAX_BUTTONS + 1 && !r.Eof());
  out.ButtonCount = n - 1;
  for (int k = out.ButtonCount; k < previous; ++k) out.Buttons[k] = Button{};
}

std::string FormatDataLine(const Button& b) {
  std::string line;
  line += Fixed(b.MenuName, 10);
  line += Fixed(b.X, 2);
  line += Fixed(b.Y, 2);
  line += "  ";
  line += Neighbour(b.Down);
  line += Neighbour(b.Right);
  line += Neighbour(b.Up);
  line += Neighbour(b.Left);
  line += "  ";
  line += Fixed(b.CommandKey, 10);
  line += Fixed(b.NormalFg, 2);
  line += Fixed(b.NormalBg, 2);
  line += Fixed(b.HighFg, 2);
  line += Fixed(b.HighBg, 2);
  line += "  ";
  line += std::string(b.PauseFlag.view().substr(0, 1));
  return line;
}

std::string FormatLayout(const LayoutFile& layout) {
  std::string out;
  const LayoutSettings& s = layout.Settings;
  AppendDosLine(out, s.MnuPath);
  AppendDosLine(out, s.BackgroundFile);
  AppendDosLine(out, s.DataPath);
  AppendDosLine(out, DecimalText(s.DefaultButton));
  AppendDosLine(out, s.BottomFile);
  AppendDosLine(out, s.MouseFlag.view().substr(0, 1));
  AppendDosLine(out, s.FallbackMenu);
  for (int i = 0; i < 4; ++i) AppendDosLine(out, "");
  int count = layout.ButtonCount < BUTTON_SLOTS ? layout.ButtonCount : BUTTON_SLOTS;
  for (int n = 1; n <= count; ++n) {
    const Button& b = layout.Buttons[n - 1];
    for (int i = 0; i < 3; ++i) AppendDosLine(out, "");
    AppendDosLine(out, ReplaceAll(b.Title, "~", " ").view().substr(0, TITLE_WIDTH));
    AppendDosLine(out, FormatDataLine(b));
  }
  return out;
}

}  // namespace common
