// Chat mode. The sysop's keys are read with ReadLocalKey, so the function keys keep working inside
// chat, and the caller's keys straight from the ring; both wait in the door's one wait.
#include "comms/chat.h"

#include <string>

#include "comms/console.h"
#include "comms/keys.h"
#include "comms/port.h"
#include "comms/screencopy.h"
#include "comms/showfile.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "comms/wait.h"
#include "platform/devices.h"
#include "platform/screen.h"
#include "platform/wait.h"

namespace comms {

namespace {

ChatStateRecord Chat;

constexpr std::uint8_t KEY_FORM_FEED = 12;
constexpr std::uint8_t BLANK = ' ';

constexpr int SYSOP_COLOUR = 15, CALLER_COLOUR = 11;

struct Area {
  int Top, Bottom;  // rows of the side's area
  int Colour;
  int* Column;
  int* Row;
};

Area AreaOf(ChatSide side) {
  if (side == ChatSide::Sysop) return {1, 10, SYSOP_COLOUR, &Chat.SysopColumn, &Chat.SysopRow};
  return {12, 21, CALLER_COLOUR, &Chat.CallerColumn, &Chat.CallerRow};
}

Text Byte(std::uint8_t k) {
  const char c = static_cast<char>(k);
  return Text(std::string_view(&c, 1));
}

// Up to four rows of the local screen, scratch for the word wrap and the scrolling.
std::uint8_t ChatLineCopy[4 * 80 * 2];
// The local screen as it was when chat started.
std::uint8_t ChatScreenCopy[SCREEN_COPY_BYTES];

// The characters of columns 1..columns of rows first..last (at most four), row after row; the
// attributes are not used.
std::string RowChars(int first, int last, int columns) {
  SaveScreenArea(1, first, 80, last, ChatLineCopy);
  std::string s;
  for (int r = 0; r <= last - first; ++r)
    for (int x = 0; x < columns; ++x) s.push_back(static_cast<char>(ChatLineCopy[(r * 80 + x) * 2]));
  return s;
}

void NewLine(const Area& a) {
  *a.Row += 1;
  *a.Column = 1;
  if (*a.Row > a.Bottom) {
    ScrollChatArea(a.Colour == SYSOP_COLOUR ? ChatSide::Sysop : ChatSide::Caller);
    *a.Row = a.Top + 4;
  }
  ConGotoXY(1, static_cast<std::int16_t>(*a.Row));
}

}  // namespace

// The split screen is only ever drawn in ANSI, so it clears as ANSI does: an xterm-like terminal
// takes a form feed for a line feed and would leave the menu under the chat.
void SplitChatStart() {
  ConWrite(ANSI_CLEAR_HOME);
  ConGotoXY(1, 11);
  ConSetColor(14, 0);
  ConWrite(Text(std::string(80, '\xcd')));
  ConGotoXY(33, 11);
  ConWrite("[");
  ConSetColor(10, 0);
  ConWrite(" Chat Mode ");
  ConSetColor(14, 0);
  ConWrite("]");
  ConGotoXY(1, 1);
  ConSetColor(SYSOP_COLOUR, 0);
  Chat.SysopColumn = 1;
  Chat.SysopRow = 1;
  Chat.CallerColumn = 1;
  Chat.CallerRow = 12;
  Chat.Active = ChatSide::Sysop;
}

bool SplitChatKey(ChatSide side, std::uint8_t k) {
  const Area a = AreaOf(side);
  if (side != Chat.Active) {
    Chat.Active = side;
    ConSetColor(static_cast<std::int16_t>(a.Colour), 0);
    ConGotoXY(static_cast<std::int16_t>(*a.Column), static_cast<std::int16_t>(*a.Row));
  }
  if (side == ChatSide::Sysop && k == KEY_ESC) return false;
  int& column = *a.Column;
  if (k == KEY_ENTER || (k == BLANK && column == 79)) {
    NewLine(a);
  } else if (k == KEY_BACKSPACE) {
    if (column > 1) {
      ConWrite("\x08 \x08");
      --column;
    }
  } else if (column < 80) {
    ConWrite(Byte(k));
    ++column;
  } else {
    // An 80th character: the word it belongs to moves to the next line whole.
    std::string line = RowChars(*a.Row, *a.Row, 79);
    std::string carry;
    if (k != BLANK) {
      std::size_t b = line.rfind(' ');
      if (b == std::string::npos) {
        ConWriteLn(Text());
        carry = std::string(1, static_cast<char>(k));
      } else {
        const int blankColumn = static_cast<int>(b) + 1;
        for (int i = 0; i < 80 - blankColumn; ++i) ConWrite("\x08 \x08");
        carry = line.substr(b + 1) + static_cast<char>(k);
      }
    }
    NewLine(a);
    ConWrite(Text(carry));
    column = static_cast<int>(carry.size()) + 1;
  }
  return true;
}

void ScrollChatArea(ChatSide side) {
  const Area a = AreaOf(side);
  const std::string kept = RowChars(a.Bottom - 3, a.Bottom, 80);
  ConGotoXY(1, static_cast<std::int16_t>(a.Top));
  for (int i = 0; i < 10; ++i) ConWriteLn("\x1b[K");
  ConGotoXY(1, static_cast<std::int16_t>(a.Top));
  ConSetColor(static_cast<std::int16_t>(a.Colour), 0);
  for (char c : kept) ConWrite(Text(std::string_view(&c, 1)));
}

void LineChatStart() {
  ConSetColor(13, 0);
  ConWriteLn(Text());
  ConWriteLn("Chat mode entered..........");
  ConWriteLn(Text());
}

bool LineChatKey(ChatSide side, std::uint8_t k) {
  if (side == ChatSide::Sysop && k == 0) return true;  // a function key, already carried out
  if (k == KEY_ENTER) {
    ConWriteLn(Text());
    ConWriteLn(Text());
  } else if (side == ChatSide::Sysop && k == KEY_ESC) {
    return false;
  } else if (k == BLANK || k == KEY_BACKSPACE) {
    ConWrite(Byte(k));
  } else {
    LineChatPut(k);
  }
  return true;
}

void LineChatPut(std::uint8_t k) {
  if (platform::ScreenWhereX() != 80) {
    ConWrite(Byte(k));
    return;
  }
  const int row = platform::ScreenCursorY();
  std::string line = RowChars(row, row, 79);
  // A blank in column 1 does not count: the word would have nowhere to come from.
  std::size_t b = line.find_last_of(' ');
  if (b == std::string::npos || b == 0) {
    ConWrite(Byte(k));
    return;
  }
  const int blankColumn = static_cast<int>(b) + 1;
  for (int i = 0; i < 79 - blankColumn; ++i) ConWrite("\x08 \x08");
  ConWriteLn(" ");
  for (char c : line.substr(b + 1)) ConWrite(Text(std::string_view(&c, 1)));
  ConWrite(Byte(k));
}

namespace {

enum class ChatInput { Sysop, Caller, SysopGone };

// The line chat's status redraw: a deadline of the wait, more than 60 whole seconds after the last
// one, for as long as one wait for a key lasts; the handler sets the next one.
struct StatusRedraw {
  int Deadline = 0;
  explicit StatusRedraw(bool on) {
    if (on) Arm();
  }
  ~StatusRedraw() { platform::WaitRemoveDeadline(Deadline); }
  StatusRedraw(const StatusRedraw&) = delete;
  StatusRedraw& operator=(const StatusRedraw&) = delete;
  void Arm() { Deadline = platform::WaitAddDeadline(Chat.LastStatus + 61 * 1000, OnDue, this); }
  static int OnDue(int, unsigned, void* data) {
    StatusLine(false);
    Chat.LastStatus = CallClockMs();
    static_cast<StatusRedraw*>(data)->Arm();
    return 0;
  }
};

// The next key of either side. A lost line ends the call here, the way each form of chat always
// noticed it, only at once instead of at the next key. The line chat's status line is redrawn
// every minute.
ChatInput WaitChat(bool remote, bool lineChat) {
  WaitSet what;
  what.Local = true;
  StatusRedraw redraw(lineChat);
  for (;;) {
    if (remote) WatchRemote(what);
    switch (WaitFor(what)) {
      case WaitEvent::Signal:
        EndOnSignal(what);
        break;
      case WaitEvent::LocalKey:
        return ChatInput::Sysop;
      case WaitEvent::RemoteByte:
      case WaitEvent::LineInput:
        return ChatInput::Caller;
      case WaitEvent::HangUp:
        if (lineChat) ExitDoor(0);
        EndCallLineLost();
      case WaitEvent::LocalEnd:
        return ChatInput::SysopGone;  // nobody is left at the console to end the chat
      default:
        break;
    }
  }
}

}  // namespace

void ChatMode() {
  Chat.InChat = true;
  // The caller types in the chat: the cursor shows where, and the mouse has nothing to do.
  ConCallerModesPause();
  const bool remote = CallerInfo.BaudRate != 0;
  Chat.LastStatus = CallClockMs();
  const int x = platform::ScreenWhereX(), y = platform::ScreenWhereY();
  const int fg = ConForeground(), bg = ConBackground();
  SaveScreenArea(1, 1, 80, 25, ChatScreenCopy);

  // The split screen needs the caller's terminal to place text; one that answers the probe can,
  // so for the chat (and the repaint after it) the door speaks ANSI to it whatever the caller's
  // own setting says, which comes back afterwards.
  const bool ansi = CallerInfo.AnsiGraphics;
  const bool split = ansi || AnsiProbe();
  if (split) {
    CallerInfo.AnsiGraphics = true;
    SplitChatStart();
  } else {
    LineChatStart();
  }
  for (;;) {
    ChatInput input = WaitChat(remote, !split);
    if (input == ChatInput::SysopGone) break;
    std::uint8_t k;
    ChatSide side;
    if (input == ChatInput::Sysop) {
      side = ChatSide::Sysop;
      if (!split) ConSetColor(SYSOP_COLOUR, 0);
      k = ReadLocalKey();
      if (split) {
        StatusLine(false);
        if (k == 0) EndCallIfLineLostOrTimeUp();  // as the key wait would after a sysop key
        if (k == 0 || k == KEY_FORM_FEED) continue;
      }
    } else {
      // The caller's terminal reports (a late cursor or mouse report) are no keys of the chat.
      const RemoteInput in = ReadRemoteInput();
      if (in.Kind != RemoteKind::Key) continue;
      side = ChatSide::Caller;
      k = in.Key;
      if (!split) ConSetColor(CALLER_COLOUR, 0);
      if (split && k == KEY_FORM_FEED) continue;
    }
    if (!(split ? SplitChatKey(side, k) : LineChatKey(side, k))) break;
  }
  Chat.InChat = false;
  if (!split) {
    ConSetColor(13, 0);
    ConWriteLn(Text());
    ConWriteLn("Chat mode ended..........");
    ConDelay(1000);
  }

  ConCallerModesResume();
  PutBackFromCopy(ChatScreenCopy, x, y, fg, bg);
  CallerInfo.AnsiGraphics = ansi;
}

const ChatStateRecord& ChatState() { return Chat; }

void ChatReset() { Chat = ChatStateRecord{}; }

}  // namespace comms
