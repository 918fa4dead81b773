#include "editor/edmisc.h"

#include <cstdint>
#include <string_view>

#include "common/strings.h"
#include "editor/edconsole.h"
#include "editor/edscreen.h"
#include "editor/edstate.h"

namespace editor {

namespace {

constexpr std::size_t ANSWER_WIDTH = 79;

const char* const LABELS[] = {
    " 1.. Path to .MNU files              :", " 2.. ANSI Background Screen          :",
    " 3.. Path to Renegade's Data Files   :", " 4.. Which Button is Hot / Default   :",
    " 5.. Optional!  Bottom Screen        :", " 6.. Turn Mouse Support on?  [ Y/n ] :",
    " 7.. Manatory! Fall Back Menu (.mnu) :",
};

const char* const PROMPTS[] = {
    "Enter Path to .MNU files  Press <ENTER> to Abort",
    "Enter ANSI Background Screen  Press <ENTER> to Abort",
    "Enter Path to Renegade's Data Files  Press <ENTER> to Abort",
    "Enter Which Button is to be Hot / Default Press <ENTER> to Abort",
    "Optional! Enter Path & File name of Bottom Screen Press <ENTER> to Abort",
    "Enter Turn Mouse Support on?  [ Y/n ] Press <ENTER> to Abort",
    "Manatory! Enter the Fall Back Menu (.mnu)  Press <ENTER> to Abort",
};

common::Text* TextSetting(int option) {
  common::LayoutSettings& s = Editor.Layout.Settings;
  switch (option) {
    case 1:
      return &s.MnuPath;
    case 2:
      return &s.BackgroundFile;
    case 3:
      return &s.DataPath;
    case 5:
      return &s.BottomFile;
    case 7:
      return &s.FallbackMenu;
    default:
      return nullptr;
  }
}

// True when s has the shape of a number (blanks, a sign, digits or "$" and hex digits) whatever
// its size, so one that is merely too large can be told from letters.
bool NumberShaped(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool hex = i < s.size() && s[i] == '$';
  if (hex) ++i;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    bool digit = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!digit) return false;
  }
  return true;
}

void StoreDefaultButton(const common::Text& answer) {
  bool ok = false;
  std::int32_t n = common::WholeNumber(answer.view(), &ok);
  // DefaultButton is 16-bit in the file's readers. A number outside -32768..32767 is refused and
  // the old value stays, rather than wrapping round to some unrelated button; letters still give
  // 0 as everywhere else in the editor.
  if (!ok && NumberShaped(answer.view())) return;
  if (n < INT16_MIN || n > INT16_MAX) return;
  Editor.Layout.Settings.DefaultButton = static_cast<std::int16_t>(n);
}

void DrawMiscScreen() {
  const common::LayoutSettings& s = Editor.Layout.Settings;
  EdClearScreen();
  EdTextBackground(0);
  EdTextColor(14);
  EdClearScreen();
  for (int option = 1; option <= 7; ++option) {
    EdWrite(LABELS[option - 1]);
    if (option == 4)
      EdWrite(common::DecimalText(s.DefaultButton));
    else if (option == 6)
      EdWrite(s.MouseFlag);
    else
      EdWrite(*TextSetting(option));
    EdWriteLn();
  }
  EdWriteLn(" 8.. ");
  EdWriteLn(" 9.. ");
  EdWriteLn();
  EdWrite(" Q = Quit   [ 1-7 ] ->");
}

void AskMouseFlag() {
  EdGotoXY(2, 20);
  EdWriteLn(PROMPTS[5]);
  EdGotoXY(1, 21);
  EdWrite(">");
  int key = EdReadKey();
  if (key == 0) {
    EdReadKey();  // an extended key is no flag: its scan code is dropped and the flag stays
    return;
  }
  // Enter keeps the flag. So does any other control key: a Ctrl-Z or CR on the flag's line would
  // cut the saved file short or shift its lines.
  if (key < 32) return;
  common::Text flag;
  flag.push_back(static_cast<char>(EdUpperKey(key)));
  Editor.Layout.Settings.MouseFlag = flag;
}

void AskSetting(int option) {
  EdGotoXY(2, 20);
  EdWriteLn(PROMPTS[option - 1]);
  EdGotoXY(1, 21);
  EdWrite(">");
  common::Text answer = EdReadLine().substr(0, ANSWER_WIDTH);
  if (answer.empty()) return;
  if (option == 4)
    StoreDefaultButton(answer);
  else
    *TextSetting(option) = answer;
}

}  // namespace

void EditMiscData() {
  for (;;) {
    DrawMiscScreen();
    int key;
    do {
      key = EdUpperKey(EdReadKey());
    } while (key != 'Q' && (key < '1' || key > '7'));
    if (key == 'Q') break;
    if (key == '6')
      AskMouseFlag();
    else
      AskSetting(key - '0');
  }
  ShowHelpScreen();
}

}  // namespace editor
