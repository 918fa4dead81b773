// The sysop's function keys: what each does and where its help is shown on the status rows.
#pragma once

#include <cstdint>
#include <span>

namespace comms {

// The status rows a key's help is on: the key help (which HOME shows) or the call data.
enum class KeyHelpRows { KeyHelp, CallData };

struct SysopKey {
  std::uint8_t Scan;  // the extended key's scan code
  void (*Act)();
  const char* Help;  // shown from column Column of status row Row (1 or 2) of its rows
  int Column, Row;
  KeyHelpRows On = KeyHelpRows::KeyHelp;
};

// Every sysop key, in the order their help is drawn.
std::span<const SysopKey> SysopKeys();
// The key of scan code `scan`, or null for one the door gives no meaning.
const SysopKey* SysopKeyOf(int scan);

}  // namespace comms
