// Text rules shared by both programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"

namespace common {

// The whole-number rule: leading blanks skipped, then in full an optional sign and decimal digits,
// or "$" and hex digits. Anything else (empty, trailing blank, letters, out of 32-bit range) is 0
// and *ok, when given, is false.
std::int32_t WholeNumber(std::string_view s, bool* ok = nullptr);

// The low 16 bits of v as a signed 16-bit number (65537 gives 1, 40000 gives -25536): what a
// number read from a file becomes in the 16-bit fields both programs keep.
inline std::int16_t Low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Only "a".."z" change; code-page letters stay.
Text UpperCase(const Text& s);

// Every occurrence of find replaced, rescanning from the start after each replacement; cut to 255.
// An empty find leaves s unchanged (it would never terminate otherwise).
Text ReplaceAll(const Text& s, std::string_view find, std::string_view replacement);

// s without any byte c.
Text StripChar(const Text& s, char c);

// Spaces (0x20 only) removed from both ends.
void TrimSpaces(Text& s);

// n in decimal; a single digit gets a leading zero.
Text TwoDigit(std::uint16_t n);

// Decimal form with "-" for negatives, no padding.
Text DecimalText(std::int32_t n);

// Bytes a caller's side sent (a terminal type), as they may appear in a message to the sysop:
// printable ASCII as it is, a backslash doubled, every other byte (controls, ESC, 0x9B, DEL, any
// byte above 0x7F) as \xHH, so that no peer can break a line, forge one or drive the terminal or
// log that shows it. Only the first maxBytes are shown; a longer text ends in
// "...(cut at <maxBytes> of <size> bytes)".
std::string PeerText(std::string_view bytes, std::size_t maxBytes);

}  // namespace common
