// Code page 437 as the PC draws it, and the plain output of the sysop's side in the code page in
// force (platform/codepage.h holds the pages themselves).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Code page 437 to Unicode and back (-1 when a character has no CP437 form); the sysop's screen,
// keyboard, plain output and log go through the code page in force (platform/codepage.h).
char32_t Cp437ToUnicode(unsigned char c);
int UnicodeToCp437(char32_t u);
// Every byte as its glyph (0x00 as a blank), as the screen shows it.
std::string Cp437ToUtf8(std::string_view bytes);
// Plain output for a UTF-8 terminal: 8, 10 and 13 act as on the console (CR LF becomes "\n"),
// 7 rings only when keepBells, every other byte is its glyph in the code page in force.
std::string PlainTextToUtf8(std::string_view bytes, bool keepBells);

}  // namespace platform
