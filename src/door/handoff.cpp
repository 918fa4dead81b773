/*
 * Builds a complete DoitMenu in memory as DOS text, then puts it on disk in one step. The choice
 * path reads the highlighted button's menu file, filters it by command key and returns to its
 * caller. The log-off and sysop paths need no source file: they start from a fixed header, and
 * once their menu is written the door ends. Layout must be loaded first, since the output path and
 * the fallback menu come from it.
 */
#include "door/handoff.h"

#include "common/dostext.h"
#include "common/errors.h"
#include "comms/console.h"
#include "comms/startup.h"
#include "door/buttons.h"
#include "door/menu.h"
#include "platform/files.h"

namespace door {

namespace {

using common::AppendDosLine;

// Emits MENU_ENTRY_LINES lines in file order, so the two fixed menus come to 15 + 2 * 7 = 29
// lines.
void AppendEntry(std::string& out, std::string_view line1, std::string_view line4, std::string_view code,
                 std::string_view option) {
  AppendDosLine(out, line1);
  AppendDosLine(out, "");
  AppendDosLine(out, "FIRSTCMD");
  AppendDosLine(out, line4);
  AppendDosLine(out, code);
  AppendDosLine(out, option);
  AppendDosLine(out, "");
}

void AppendFixedHeader(std::string& out, std::string_view description) {
  // The nullptr marks the sixth line, where the description goes; an empty string is written as a
  // blank line.
  const char* lines[MENU_HEADER_LINES] = {"",     "",  "",  "NONE", "NONE", nullptr, "", "",
                                          "MAIN", "1", "2", "9",    "0",    "0",     "C"};
  for (const char* line : lines) AppendDosLine(out, line ? std::string_view(line) : description);
}

void AppendFallback(std::string& out, const Text& fallbackMenu) {
  AppendEntry(out, "", "", "-^", fallbackMenu.view());
}

// DoitMenu goes to a temporary file beside it and is renamed into place, so a failed write leaves
// the previous file (or none) for Renegade, never a menu cut off half way.
void WriteDoitFile(const std::string& bytes) {
  int rc = platform::FileWriteAtomic(Layout.DoitPath.view(), bytes);
  if (rc != 0) common::ThrowRunTimeError(rc, Layout.DoitPath.str(), platform::LastFileRefusalText());
}

[[noreturn]] void EndAfterFixedMenu() {
  comms::ConSetColor(14, 0);
  comms::ConWrite(".");
  comms::ConClearScreen();
  comms::ExitDoor(0);
}

}  // namespace

std::string BuildDoitMenu(const std::string& mnuBytes, const Text& commandKey, bool pauseEntry,
                          const Text& fallbackMenu) {
  common::MenuFileReader r(mnuBytes);
  std::string out;
  for (int i = 0; i < MENU_HEADER_LINES; ++i) AppendDosLine(out, r.HeaderLine());
  Text entry[MENU_ENTRY_LINES];
  while (r.NextEntry(entry)) {
    // No match is not an error: the result is then the header, the pause entry if wanted, and the
    // fallback, so the caller is still sent on.
    if (entry[common::MENU_KEY_LINE] == commandKey) {
      entry[common::MENU_KEY_LINE] = "FIRSTCMD";
      for (const Text& line : entry) AppendDosLine(out, line);
    }
  }
  if (pauseEntry) AppendEntry(out, "", "", "-L", "%PA");
  AppendFallback(out, fallbackMenu);
  return out;
}

std::string BuildLogoffMenu() {
  std::string out;
  AppendFixedHeader(out, "Glimbar says users time has ran out");
  AppendEntry(out, "", "", "-F", "LOGOFF");
  AppendEntry(out, "", "", "HI", "");
  return out;
}

std::string BuildSysopMenu(const Text& fallbackMenu) {
  std::string out;
  AppendFixedHeader(out, "Sysop Menu Being ran by Glimbar!");
  AppendEntry(out, "SYSOP MENU ONLY!!", "s250", "-^", "sysop");
  AppendFallback(out, fallbackMenu);
  return out;
}

void WriteDoitMenu() {
  const ButtonSlot& b = Slot(MenuState.HighlightedButton);
  comms::ConSetColor(14, 0);
  comms::ConWriteLn("");
  comms::ConClearScreen();
  std::string mnu;
  // Read before anything is written, so a failure here leaves an earlier DoitMenu untouched.
  int rc = platform::FileReadAll(b.MnuFile.view(), mnu, nullptr, MENU_FILE_READ_MAX);
  if (rc != 0) common::ThrowRunTimeError(rc, b.MnuFile.str(), platform::LastFileRefusalText());
  WriteDoitFile(BuildDoitMenu(mnu, b.CommandKey, b.PauseFlag == "Y", Layout.Settings.FallbackMenu));
  comms::ConClearScreen();
}

void LogoffIfOutOfTime() {
  // Tests the minutes allowed, not those left: 2 returns, 1 or less logs off.
  if (comms::CallerInfo.TimeAllowed >= 2) return;
  WriteDoitFile(BuildLogoffMenu());
  EndAfterFixedMenu();
}

void WriteSysopMenu() {
  WriteDoitFile(BuildSysopMenu(Layout.Settings.FallbackMenu));
  EndAfterFixedMenu();
}

}  // namespace door
