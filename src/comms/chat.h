// Chat between the sysop and the caller: a split screen with an area for each side, or a running
// line chat for a terminal without ANSI. F10 starts it, the sysop's Esc ends it, and both screens
// are then as they were.
#pragma once

#include <cstdint>

namespace comms {

enum class ChatSide { Sysop, Caller };

struct ChatStateRecord {
  int SysopColumn = 1, SysopRow = 1;     // where the sysop writes next (rows 1-10)
  int CallerColumn = 1, CallerRow = 12;  // where the caller writes next (rows 12-21)
  ChatSide Active = ChatSide::Sysop;     // the side whose colour and cursor are set
  long long LastStatus = 0;              // line chat: call clock (ms) of the last status redraw
  bool InChat = false;                   // from the start of ChatMode until the sysop's Esc
};

// The chat's state, which only the chat changes (F10 reads InChat).
const ChatStateRecord& ChatState();

// The whole chat, from F10 to the sysop's Esc; the screens are put back before it returns. A lost
// line ends the call within a second.
void ChatMode();

// The split screen: the divider on row 11 and both sides' positions at the top of their areas.
void SplitChatStart();
// One key of one side in the split screen (word wrap, scrolling, backspace). False when it was
// the sysop's Esc, which ends the chat.
bool SplitChatKey(ChatSide side, std::uint8_t k);
// The area of a side cleared, its last four rows back at the top in the side's colour.
void ScrollChatArea(ChatSide side);

// The line chat: the banner, then one key at a time (in the colour the side set). False on the
// sysop's Esc.
void LineChatStart();
bool LineChatKey(ChatSide side, std::uint8_t k);
// k at the cursor, carrying the last word to a new line at the right margin.
void LineChatPut(std::uint8_t k);

void ChatReset();

}  // namespace comms
