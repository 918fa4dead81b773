// The .MNU copy on arbitrary bytes: the result is whole CR LF lines, at least the header and the
// fall-back entry, grown only by whole 7-line entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/handoff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the key's length (0-10) and the pause flag; the key is the next bytes.
  std::size_t keyLength = data[0] % 11;
  bool pause = (data[0] & 0x80) != 0;
  if (size < 1 + keyLength) return 0;
  std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
  std::string mnu(reinterpret_cast<const char*>(data + 1 + keyLength), size - 1 - keyLength);
  std::string out = door::BuildDoitMenu(mnu, key, pause, "MAIN");

  std::size_t lines = 0;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find("\r\n", at);
    if (end == std::string::npos) std::abort();
    if (end - at > door::MENU_LINE_WIDTH) std::abort();
    ++lines;
    at = end + 2;
  }
  std::size_t fixed = door::MENU_HEADER_LINES + door::MENU_ENTRY_LINES * (pause ? 2 : 1);
  if (lines < fixed || (lines - fixed) % door::MENU_ENTRY_LINES != 0) std::abort();
  return 0;
}
