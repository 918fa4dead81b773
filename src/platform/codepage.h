// The code pages a BBS's art and texts come in: each a row of what the PC draws for its 256 bytes,
// and the way back for typed characters. A new code page is a row in CODE_PAGES (codepage.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

struct CodePage {
  int Number;  // the IBM number, as --codepage takes it
  // Every byte as the PC draws it in text mode: 0x01-0x1F and 0x7F are pictures there.
  std::array<char32_t, 256> Chars;
  // Bit b: control byte b (below 0x20) is drawn as its picture by a BBS terminal; the others
  // (NUL, BEL, BS, HT, LF, FF, CR, ESC) it obeys. DEL it ignores.
  std::uint32_t Pictures;
  // Other code points a keyboard or a file may use for the page's characters, and their bytes.
  std::span<const std::pair<char32_t, std::uint8_t>> Aliases;
};

// The row of code page number; null when there is none.
const CodePage* FindCodePage(int number);
// The PC's own code page, which the program speaks when told nothing else.
const CodePage& CodePage437();
// Every code page there is a row for, in the order --codepage lists them.
std::span<const CodePage> CodePages();

// The row --codepage names: a number of a page there is a row for, in decimal; null otherwise.
const CodePage* CodePageNamed(std::string_view number);

// The code page the door's bytes are in: the sysop's screen and keyboard, the plain output and the
// log show them through it. 437 until set.
void SetCodePage(const CodePage& page);
const CodePage& CurrentCodePage();
void CodePageReset();

// True when a BBS terminal draws byte b as a character of the page (a printable byte, or a
// control byte it draws as a picture).
bool DrawnAsCharacter(const CodePage& page, std::uint8_t b);
// The byte of the page for a typed or filed character; control code points stand for themselves,
// so typed control keys keep their meaning. -1 when the page has no such character.
int CodePageByte(const CodePage& page, char32_t u);

// u in UTF-8, appended to out.
void AppendUtf8(std::string& out, char32_t u);
// Every byte as its character on the page (0x00 as a blank), as the screen shows it.
std::string ToUtf8(std::string_view bytes, const CodePage& page);

}  // namespace platform
