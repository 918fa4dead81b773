/*
 * Binds the sysop's keys to their actions through one constant table, which serves both the lookup
 * by scan code and the help drawn on the status rows. The two time keys change only TimeAllowed;
 * the minutes left follow because they are computed from it at the redraw.
 */
#include "comms/sysopkeys.h"

#include "comms/chat.h"
#include "comms/keys.h"
#include "comms/shell.h"
#include "comms/startup.h"
#include "comms/statusline.h"

namespace comms {

namespace {

void TakeFiveMinutes() {
  CallerInfo.TimeAllowed = static_cast<std::int16_t>(CallerInfo.TimeAllowed - 5);
  StatusLine(false);
}

void GiveFiveMinutes() {
  CallerInfo.TimeAllowed = static_cast<std::int16_t>(CallerInfo.TimeAllowed + 5);
  StatusLine(false);
}

void QuitDoor() { ExitDoor(0); }

// Chat reads the sysop's keys through the same table; F10 inside it starts no second chat.
void ChatKey() {
  if (!ChatState().InChat) ChatMode();
}

void SwitchStatusRows() {
  SetStatusHelpMode(!StatusHelpMode());
  // Blanked first, since the two sets of texts start at different columns and would leave remnants
  // of each other.
  StatusLine(true);
}

constexpr SysopKey SYSOP_KEYS[] = {
    {0x40, TakeFiveMinutes, "[F6] Take 5 Minutes", 2, 1},
    {0x20, DosShell, "[ALT]+[D] Drop To DOS", 30, 1},
    {0x43, QuitDoor, "[F9] Quit Door", 65, 1},
    {0x41, GiveFiveMinutes, "[F7] Give 5 Minutes", 2, 2},
    {0x44, ChatKey, "[F10] Chat Mode", 30, 2},
    {0x47, SwitchStatusRows, "[HOME] For Help", 33, 2, KeyHelpRows::CallData},
};

}  // namespace

std::span<const SysopKey> SysopKeys() { return SYSOP_KEYS; }

const SysopKey* SysopKeyOf(int scan) {
  for (const SysopKey& key : SYSOP_KEYS)
    if (key.Scan == scan) return &key;
  return nullptr;
}

}  // namespace comms
