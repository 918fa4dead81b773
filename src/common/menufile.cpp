/*
 * Reads a menu file in a single forward pass, header first; a search starts its own reader from
 * the file's bytes.
 */
#include "common/menufile.h"

namespace common {

Text MenuFileReader::HeaderLine() {
  ++headerRead_;
  return reader_.ReadLine(MENU_LINE_WIDTH);
}

bool MenuFileReader::NextEntry(Text (&entry)[MENU_ENTRY_LINES]) {
  while (headerRead_ < MENU_HEADER_LINES) HeaderLine();
  if (entryRead_ && reader_.Eof()) return false;
  for (Text& line : entry) line = reader_.ReadLine(MENU_LINE_WIDTH);
  entryRead_ = true;
  return true;
}

bool MenuHasKey(const std::string& mnuBytes, const Text& key) {
  MenuFileReader r(mnuBytes);
  Text entry[MENU_ENTRY_LINES];
  while (r.NextEntry(entry)) {
    // Lines missing from the file read as empty, so an empty key is found even in an empty file.
    if (entry[MENU_KEY_LINE] == key) return true;
  }
  return false;
}

}  // namespace common
