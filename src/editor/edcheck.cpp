#include "editor/edcheck.h"

#include <cstdio>
#include <memory>

#include "common/buttontable.h"
#include "common/errors.h"
#include "common/layoutfile.h"
#include "common/menufile.h"
#include "common/strings.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace editor {

namespace {

using common::ButtonSlot;
using common::LayoutRecord;
using common::Text;

constexpr int STATUS_BAR_ROW = 23;  // the door's status bar, drawn after the buttons
constexpr int MENU_ROWS = 23;       // the door's window; rows 24-25 are the sysop's status line

std::string Num(long n) { return std::to_string(n); }

// A record that holds nothing at all: what empty lines after the last record make.
bool Unused(const ButtonSlot& b) {
  return b.Title.empty() && common::StripChar(b.MenuName, ' ').empty() && b.CommandKey.empty();
}

// Whether button n can carry the bar visibly; n is 1..88.
bool Filled(const LayoutRecord& l, int n) { return n <= l.ButtonCount && !Unused(l.Buttons[n - 1]); }

// Columns the button takes when painted normally or highlighted.
int Width(const ButtonSlot& b) {
  std::size_t w = b.Title.size(), h = common::HighlightText(b.Title).size();
  return static_cast<int>(w > h ? w : h);
}

bool OnScreen(const ButtonSlot& b) {
  return b.X >= 1 && b.X <= platform::SCREEN_COLS && b.Y >= 1 && b.Y <= platform::SCREEN_ROWS;
}

// Empty when the file opens, else why not ("file not found (/RG/MENUS/MSG.MNU)"): the host path
// shows the sysop where the DOS name was looked for, drive mapping included.
std::string OpenProblem(const Text& dosPath, std::string* bytes = nullptr) {
  std::string scratch;
  int rc = platform::FileReadAll(dosPath.view(), bytes ? *bytes : scratch);
  if (rc == 0) return "";
  std::string why = std::string(platform::DosErrorText(rc)) + " (" + platform::HostPath(dosPath.view()) + ")";
  std::string refused = platform::LastFileRefusalText();
  return refused.empty() ? why : why + ": " + refused;
}

void CheckSettings(const LayoutRecord& l, std::vector<std::string>& out) {
  const common::LayoutSettings& s = l.Settings;
  int d = s.DefaultButton;
  if (d < 1 || d > common::BUTTON_SLOTS)
    out.push_back("DefaultButton " + Num(d) + " names no button (the bar starts on button 1)");
  else if (!Filled(l, d))
    out.push_back("DefaultButton " + Num(d) + " names no button: the bar would start on an empty slot");
  // An empty name means no such screen, which is allowed for both.
  if (!s.BackgroundFile.empty()) {
    if (std::string why = OpenProblem(s.BackgroundFile); !why.empty())
      out.push_back("background file " + s.BackgroundFile.str() + " cannot be opened: " + why);
  }
  if (!s.BottomFile.empty()) {
    if (std::string why = OpenProblem(s.BottomFile); !why.empty())
      out.push_back("bottom file " + s.BottomFile.str() + " cannot be opened: " + why);
  }
}

void CheckNeighbours(const LayoutRecord& l, int n, std::vector<std::string>& out) {
  const ButtonSlot& b = l.Buttons[n - 1];
  const struct {
    const char* Name;
    int Value;
  } sides[] = {{"Down", b.Down}, {"Right", b.Right}, {"Up", b.Up}, {"Left", b.Left}};
  const std::string at = "button " + Num(n) + ": ";
  for (const auto& side : sides) {
    // 0 is "not set" and goes to button 1, as the editor writes it; not a mistake.
    if (side.Value < 1) continue;
    if (side.Value > common::MAX_BUTTONS)
      out.push_back(at + "neighbour " + side.Name + " names button " + Num(side.Value) + ", above 33");
    else if (!Filled(l, side.Value))
      out.push_back(at + "neighbour " + side.Name + " names button " + Num(side.Value) + ", an empty slot");
  }
}

void CheckPlace(const LayoutRecord& l, int n, std::vector<std::string>& out) {
  const ButtonSlot& b = l.Buttons[n - 1];
  const std::string at = "button " + Num(n) + ": ";
  if (b.Title.empty()) out.push_back(at + "the title is empty: the bar on it shows nothing");
  if (!OnScreen(b)) {
    out.push_back(at + "position " + Num(b.X) + "," + Num(b.Y) + " is off the 80x25 screen");
    return;
  }
  const int width = Width(b);
  const int last = b.X + width - 1;
  if (last > platform::SCREEN_COLS)
    out.push_back(at + "the title runs past column 80 (columns " + Num(b.X) + "-" + Num(last) + ")");
  if (b.Y == STATUS_BAR_ROW)
    out.push_back(at + "row 23 is the status bar's: it is drawn over the title");
  else if (b.Y > MENU_ROWS)
    out.push_back(at + "row " + Num(b.Y) + " is below the menu's rows 1-23 (the sysop's status line)");
  if (width == 0) return;
  for (int m = 1; m < n; ++m) {
    const ButtonSlot& o = l.Buttons[m - 1];
    if (!Filled(l, m) || !OnScreen(o) || o.Y != b.Y || Width(o) == 0) continue;
    int from = b.X > o.X ? b.X : o.X;
    int oLast = o.X + Width(o) - 1;
    int to = last < oLast ? last : oLast;
    if (from <= to)
      out.push_back(at + "overlaps button " + Num(m) + " on row " + Num(b.Y) + " (columns " + Num(from) +
                    "-" + Num(to) + ")");
  }
}

void CheckMenu(const LayoutRecord& l, int n, std::vector<std::string>& out) {
  const ButtonSlot& b = l.Buttons[n - 1];
  const std::string at = "button " + Num(n) + ": ";
  std::string mnu;
  if (std::string why = OpenProblem(b.MnuFile, &mnu); !why.empty()) {
    out.push_back(at + "menu file " + b.MnuFile.str() + " cannot be opened: " + why);
    return;
  }
  if (!common::MenuHasKey(mnu, b.CommandKey)) {
    std::string key = b.CommandKey.empty() ? "(empty)" : b.CommandKey.str();
    out.push_back(at + "command key " + key + " is in no entry of " + b.MnuFile.str());
  }
}

}  // namespace

std::vector<std::string> CheckLayoutBytes(const std::string& bytes) {
  auto parsed = std::make_unique<common::LayoutFile>();
  auto layout = std::make_unique<LayoutRecord>();
  common::ParseLayout(bytes, *parsed);
  // The node only names DoitMenu, which the check does not look at.
  common::DeriveLayout(*parsed, "1", *layout);
  std::vector<std::string> out;
  CheckSettings(*layout, out);
  for (int n = 1; n <= layout->ButtonCount; ++n) {
    if (Unused(layout->Buttons[n - 1])) continue;
    CheckNeighbours(*layout, n, out);
    CheckPlace(*layout, n, out);
    CheckMenu(*layout, n, out);
  }
  return out;
}

int CheckMain(const std::string& path) {
  std::string bytes;
  if (int rc = platform::FileReadAll(path, bytes, nullptr, common::LAYOUT_READ_MAX); rc != 0) {
    platform::PlainWriteLn(
        common::RunTimeErrorLine(common::RunTimeError{rc, path, platform::LastFileRefusalText()}));
    return rc;
  }
  std::vector<std::string> found = CheckLayoutBytes(bytes);
  // The layout's texts are code page 437; the sysop reads them on a UTF-8 terminal or log.
  for (const std::string& line : found)
    std::printf("%s: %s\n", path.c_str(), platform::Cp437ToUtf8(line).c_str());
  if (found.empty()) std::printf("%s: no problems found\n", path.c_str());
  return found.empty() ? 0 : 1;
}

}  // namespace editor
