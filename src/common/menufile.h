// Renegade's menu files (.MNU) as the door reads them: 15 header lines, then 7-line command entries
// up to the end of the file; line 3 of an entry is its key.
#pragma once

#include <cstddef>
#include <string>

#include "common/dostext.h"
#include "common/text.h"

namespace common {

inline constexpr int MENU_HEADER_LINES = 15;
inline constexpr int MENU_ENTRY_LINES = 7;
inline constexpr std::size_t MENU_LINE_WIDTH = 255;
inline constexpr int MENU_KEY_LINE = 2;  // index of the key line within an entry

class MenuFileReader {
 public:
  explicit MenuFileReader(std::string bytes) : reader_(std::move(bytes)) {}
  // The next header line (empty past the end of the file).
  Text HeaderLine();
  // The next entry, after whatever of the header is still unread. At least one entry is read,
  // even from a file that ends with its header, and a last incomplete entry is completed with
  // empty lines; false once the file ended after an entry.
  bool NextEntry(Text (&entry)[MENU_ENTRY_LINES]);

 private:
  DosTextReader reader_;
  int headerRead_ = 0;
  bool entryRead_ = false;
};

// True when some entry of the menu file's bytes has exactly this key (same length, same bytes).
bool MenuHasKey(const std::string& mnuBytes, const Text& key);

}  // namespace common
