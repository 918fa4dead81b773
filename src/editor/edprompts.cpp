#include "editor/edprompts.h"

#include <cstdint>
#include <string>

#include "common/strings.h"
#include "editor/edconsole.h"
#include "editor/edstate.h"

namespace editor {

namespace {

using common::Button;
using common::Text;

enum class Store {
  AsTyped,     // the characters used replace the field, even when the line was empty
  Padded,      // as typed, then blanks to exactly 10 characters
  IfNotEmpty,  // an empty line keeps the field
  TwoDigits,   // an empty line keeps the field; otherwise the number as two digits
  Number,      // an empty line keeps the field; otherwise the number
};

struct FieldPrompt {
  int Key;
  const char* Prompt;
  std::size_t Width;
  Store How;
  Text Button::*TextField;            // for every store but Number
  std::int16_t Button::*NumberField;  // for Number
};

constexpr FieldPrompt PROMPTS[] = {
    {'T', "ENTER NEW TILE", 79, Store::AsTyped, &Button::Title, nullptr},
    {'C', "ENTER THE COMMAND TO SEARCH FOR IN THE .MNU", 10, Store::Padded, &Button::CommandKey, nullptr},
    {'5', "Enter the Menu (.MNU) to get Command From ", 79, Store::IfNotEmpty, &Button::MenuName, nullptr},
    {'X', "Enter the X Cordinent.   Enter numbers Only!", 2, Store::TwoDigits, &Button::X, nullptr},
    {'Y', "Enter the Y Cordinent.   Enter numbers Only!", 2, Store::TwoDigits, &Button::Y, nullptr},
    {'H', "Enter the BUTTON number you wish to move UP to.  Enter numbers Only! ", 2, Store::Number, nullptr,
     &Button::Up},
    {'P', "Enter the BUTTON number you wish to move DOWN to.  Enter numbers Only! ", 2, Store::Number,
     nullptr, &Button::Down},
    {'K', "Enter the BUTTON number you wish to move LEFT to.  Enter numbers Only! ", 2, Store::Number,
     nullptr, &Button::Left},
    {'M', "Enter the BUTTON number you wish to move RIGHT to.  Enter numbers Only! ", 2, Store::Number,
     nullptr, &Button::Right},
    {'1', "Enter the NORMAL FOREGROUND COLOR number.   Enter numbers Only!", 2, Store::TwoDigits,
     &Button::NormalFg, nullptr},
    {'2', "Enter the NORMAL BACKGROUND COLOR number.   Enter numbers Only!", 2, Store::TwoDigits,
     &Button::NormalBg, nullptr},
    {'3', "Enter the HIGH LIGHTED FOREGROUND COLOR number.   Enter numbers Only!", 2, Store::TwoDigits,
     &Button::HighFg, nullptr},
    {'4', "Enter the HIGH LIGHTED BACKGROUND COLOR number.   Enter numbers Only!", 2, Store::TwoDigits,
     &Button::HighBg, nullptr},
};

void StoreAnswer(const FieldPrompt& p, const Text& answer, Button& b) {
  switch (p.How) {
    case Store::AsTyped:
      b.*p.TextField = answer;
      break;
    case Store::Padded: {
      Text t = answer;
      t.resize(10);
      b.*p.TextField = t;
      break;
    }
    case Store::IfNotEmpty:
      if (!answer.empty()) b.*p.TextField = answer;
      break;
    case Store::TwoDigits: {
      if (answer.empty()) break;
      // A minus sign gives no position or colour: the field holds two digits 00-99, so a
      // negative answer stores 00 like any other answer that is not a number.
      std::int32_t n = common::WholeNumber(answer.view());
      if (n < 0) n = 0;
      b.*p.TextField = common::TwoDigit(static_cast<std::uint16_t>(n)).substr(0, 2);
      break;
    }
    case Store::Number: {
      if (answer.empty()) break;
      // The file holds a neighbour as two digits, 0-99. A negative answer stores 0: it is saved as
      // 00 anyway and the door treats every neighbour below 1 alike, so memory shows what the
      // file will hold. Two characters cannot spell a number above 99.
      std::int32_t n = common::WholeNumber(answer.view());
      if (n < 0) n = 0;
      b.*p.NumberField = static_cast<std::int16_t>(n);
      break;
    }
  }
}

}  // namespace

void ClearPromptLines() {
  EdTextBackground(1);
  const std::string blanks(81, ' ');
  EdGotoXY(1, 22);
  EdWrite(blanks);
  EdGotoXY(1, 23);
  EdWrite(blanks);
}

bool EditButtonField(int key) {
  for (const FieldPrompt& p : PROMPTS) {
    if (p.Key != key) continue;
    EdGotoXY(1, 22);
    EdWrite(p.Prompt);
    EdGotoXY(1, 23);
    EdWrite(">");
    Text answer = EdReadLine().substr(0, p.Width);
    int n = Editor.CurrentButton;
    if (n >= 1 && n <= common::BUTTON_SLOTS) StoreAnswer(p, answer, Editor.Layout.Buttons[n - 1]);
    ClearPromptLines();
    return true;
  }
  return false;
}

}  // namespace editor
