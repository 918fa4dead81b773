// The caller's character set. The door speaks the BBS's code page throughout (--codepage, 437
// unless told); a caller whose terminal is UTF-8 gets every byte as the character a BBS terminal
// would draw for it in that page, and what it types comes back as the page's bytes
// (comms/charset_line.h). In auto the set is chosen once, before the first paint, by the first
// answer that decides: a cursor-position probe asking the terminal how many cells a two-byte
// UTF-8 character took, or a telnet terminal type that names a BBS terminal (the bytes as they
// are).
#pragma once

#include <string_view>

#include "common/text.h"
#include "comms/charset_line.h"

namespace comms {

struct CharsetStateRecord {
  bool Utf8 = false;    // the caller gets UTF-8 through the code page's row; else the bytes as they are
  common::Text Reason;  // why, for the call's line
};
extern CharsetStateRecord CharsetState;

// True for the values --charset takes: bytes (cp437 the same), utf8, auto (and empty, the default).
bool CharsetOptionKnown(std::string_view value);
// Chooses the caller's character set as --charset and the line say (the default: auto on a
// telnet or handed-over line, bytes on a COM port the door opened without telnet) and puts it in
// force. Ends the call (exit code 0) when the line is lost while it asks.
void CharsetChoose();
// "utf8 (why)", or "cpN (why)" for the bytes as they are in code page N.
common::Text CharsetDescription();
void CharsetReset();

// True when a telnet terminal type names a BBS terminal, which draws the code page itself.
bool BbsTerminalType(std::string_view type);

}  // namespace comms
