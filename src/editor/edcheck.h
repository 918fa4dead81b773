// glimset --check: a layout read the way the door reads it, and every mistake a caller would run
// into reported before a caller does.
#pragma once

#include <string>
#include <vector>

namespace editor {

// One line per mistake found in the layout file's bytes, the button's number first where one is
// concerned. The files the layout names (menus, background, bottom screen) are looked up by the
// DOS path rules, relative to the current directory as the door's are.
std::vector<std::string> CheckLayoutBytes(const std::string& bytes);

// Reads the layout file at path and writes each finding on stdout as "path: finding", or one line
// saying it is clean. Returns 0 when clean, 1 when something was found, or the DOS error number
// when the layout cannot be read (after the run-time error line on stderr).
int CheckMain(const std::string& path);

}  // namespace editor
