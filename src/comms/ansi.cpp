#include "comms/ansi.h"

#include <algorithm>
#include <array>

#include "platform/screen.h"

namespace comms {

namespace {

AnsiStateRecord Ansi;

constexpr std::uint8_t ESC = 27;

// The interpreter's state is the length of the pending sequence.
enum State { TEXT = 0, ESC_SEEN = 1, CSI_SEEN = 2, PARAMETERS = 3 };

State CurrentState() {
  std::size_t n = Ansi.EscapeBuffer.size();
  return n >= PARAMETERS ? PARAMETERS : static_cast<State>(n);
}

// Numbers are kept whole (saturated) and never wrapped to a small value: an oversize row, column
// or count then always lands outside the window and is ignored, instead of wrapping around to a
// position inside it (a cursor-down that moved the cursor up).
constexpr int NUMBER_MAX = 65535;

// Reads the leading digits of p from position i on; no digits read as 0.
int TakeNumber(std::string_view p, std::size_t& i) {
  int n = 0;
  while (i < p.size() && p[i] >= '0' && p[i] <= '9') {
    n = std::min(NUMBER_MAX, n * 10 + (p[i] - '0'));
    ++i;
  }
  return n;
}

void MoveBy(int dx, int dy) {
  platform::ScreenGotoXY(platform::ScreenWhereX() + dx, platform::ScreenWhereY() + dy);
}

// ANSI colour digit to the PC's colour bits.
constexpr std::uint8_t PC_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void ApplyColour(int n) {
  std::uint8_t a = platform::ScreenAttr();
  if (n == 0) {
    a = 7;
  } else if (n == 1) {
    a |= 0x08;
  } else if (n == 5) {
    a |= 0x80;
  } else if (n >= 30 && n <= 37) {
    a = static_cast<std::uint8_t>((a & 0xF8) | PC_COLOUR[n - 30]);
  } else if (n >= 40 && n <= 47) {
    a = static_cast<std::uint8_t>((a & 0x8F) | (PC_COLOUR[n - 40] << 4));
  }
  platform::ScreenSetAttr(a);
}

// Emptied in place: a fresh Text would be built and copied whole at every sequence of the art.
void Clear() { Ansi.EscapeBuffer.resize(0); }
void Collect(std::uint8_t c) { Ansi.EscapeBuffer.push_back(static_cast<char>(c)); }

// ---- actions; each gets the byte that selected it ----

void Ignore(std::uint8_t) {}
void Print(std::uint8_t c) { platform::ScreenWriteByte(c); }
void StartEscape(std::uint8_t c) {
  Clear();
  Collect(c);
}

void Backspace(std::uint8_t) {
  if (platform::ScreenWhereX() == 1) return;
  platform::ScreenWrite("\x08 \x08");
}

void Tab(std::uint8_t) {
  do {
    platform::ScreenWriteByte(' ');
  } while ((platform::ScreenWhereX() - 1) % 8 != 0);
}

void FormFeed(std::uint8_t) { platform::ScreenClearWindow(); }

// A second ESC shows the first one and starts a sequence of its own.
void EscapeAgain(std::uint8_t) { platform::ScreenWriteByte(ESC); }

// ESC followed by anything but "[": both bytes are shown, the second by the console's plain rule.
void EscapeThenByte(std::uint8_t c) {
  platform::ScreenWriteByte(ESC);
  platform::ScreenWriteByte(c);
  Clear();
}

void Drop(std::uint8_t) { Clear(); }

void SaveCursor(std::uint8_t) {
  Ansi.SavedRow = platform::ScreenWhereY();
  Ansi.SavedColumn = platform::ScreenWhereX();
  Clear();
}
void RestoreSaved(std::uint8_t) {
  platform::ScreenGotoXY(Ansi.SavedColumn, Ansi.SavedRow);
  Clear();
}
void ClearToEol(std::uint8_t) {
  platform::ScreenClearToEol();
  Clear();
}
void Home(std::uint8_t) {
  platform::ScreenGotoXY(1, 1);
  Clear();
}
void UpOne(std::uint8_t) {
  MoveBy(0, -1);
  Clear();
}
void DownOne(std::uint8_t) {
  MoveBy(0, 1);
  Clear();
}
void RightOne(std::uint8_t) {
  MoveBy(1, 0);
  Clear();
}
void LeftOne(std::uint8_t) {
  MoveBy(-1, 0);
  Clear();
}

void KeepByte(std::uint8_t c) { Collect(c); }

// Parameters past the 255-byte buffer are lost; the sequence goes on.
void KeepParameter(std::uint8_t c) {
  if (Ansi.EscapeBuffer.size() < common::TEXT_MAX) Collect(c);
}

// A final byte after parameters: act on the collected digits and ";".
void Dispatch(std::uint8_t f) {
  std::string_view p = Ansi.EscapeBuffer.view().substr(2);
  std::size_t i = 0;
  switch (f) {
    case 'H':
    case 'F': {
      int row = TakeNumber(p, i);
      if (i < p.size() && p[i] == ';') {
        ++i;
        if (i < p.size() && p[i] >= '0' && p[i] <= '9') platform::ScreenGotoXY(TakeNumber(p, i), row);
      } else {
        platform::ScreenGotoXY(1, row);
      }
      break;
    }
    case 'A':
      MoveBy(0, -TakeNumber(p, i));
      break;
    case 'B':
      MoveBy(0, TakeNumber(p, i));
      break;
    case 'C':
      MoveBy(TakeNumber(p, i), 0);
      break;
    case 'D':
      MoveBy(-TakeNumber(p, i), 0);
      break;
    case 'J':
      if (TakeNumber(p, i) == 2) platform::ScreenClearWindow();
      break;
    case 'm':
      for (;;) {
        ApplyColour(TakeNumber(p, i));
        if (i >= p.size() || p[i] != ';') break;
        ++i;
      }
      break;
    default:
      break;  // other finals ("K" with a parameter, "n", "f" ...) are dropped
  }
  Clear();
}

// One row of a state's table: bytes first..last run action. The first matching row wins; each
// table ends with a row for every byte.
struct Transition {
  std::uint8_t first, last;
  void (*action)(std::uint8_t);
};

constexpr Transition TEXT_TABLE[] = {
    {0, 0, Ignore},          {8, 8, Backspace},     {9, 9, Tab},     {12, 12, FormFeed},
    {ESC, ESC, StartEscape}, {127, 127, Backspace}, {0, 255, Print},
};

constexpr Transition ESC_TABLE[] = {
    {'[', '[', KeepByte},
    {ESC, ESC, EscapeAgain},
    {0, 255, EscapeThenByte},
};

constexpr Transition CSI_TABLE[] = {
    {'0', '9', KeepByte}, {'s', 's', SaveCursor}, {'u', 'u', RestoreSaved}, {'K', 'K', ClearToEol},
    {'H', 'H', Home},     {'F', 'F', Home},       {'A', 'A', UpOne},        {'B', 'B', DownOne},
    {'C', 'C', RightOne}, {'D', 'D', LeftOne},    {0, 255, Drop},
};

constexpr Transition PARAMETER_TABLE[] = {
    {'0', '9', KeepParameter},
    {';', ';', KeepParameter},
    {0, 255, Dispatch},
};

template <std::size_t N>
void Run(const Transition (&table)[N], std::uint8_t c) {
  for (const Transition& t : table) {
    if (c >= t.first && c <= t.last) {
      t.action(c);
      return;
    }
  }
}

// The bytes that text draws: those the text table hands to Print.
constexpr std::array<bool, 256> DrawnInText() {
  std::array<bool, 256> drawn{};
  for (int c = 0; c < 256; ++c) {
    for (const Transition& t : TEXT_TABLE) {
      if (c >= t.first && c <= t.last) {
        drawn[static_cast<std::size_t>(c)] = t.action == Print;
        break;
      }
    }
  }
  return drawn;
}

constexpr std::array<bool, 256> DRAWN_IN_TEXT = DrawnInText();

}  // namespace

// Carries out one byte on LocalScreen; a sequence may be split over any number of calls.
void AnsiPutChar(std::uint8_t c) {
  switch (CurrentState()) {
    case TEXT:
      Run(TEXT_TABLE, c);
      break;
    case ESC_SEEN:
      Run(ESC_TABLE, c);
      break;
    case CSI_SEEN:
      Run(CSI_TABLE, c);
      break;
    case PARAMETERS:
      Run(PARAMETER_TABLE, c);
      break;
  }
}

// Outside a sequence, a run of drawn bytes goes to the screen in one piece; everything else, one
// byte at a time through the tables.
void AnsiWrite(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (CurrentState() == TEXT) {
      std::size_t end = i;
      while (end < bytes.size() && DRAWN_IN_TEXT[static_cast<std::uint8_t>(bytes[end])]) ++end;
      if (end > i) {
        platform::ScreenWrite(bytes.substr(i, end - i));
        i = end;
        continue;
      }
    }
    AnsiPutChar(static_cast<std::uint8_t>(bytes[i++]));
  }
}

// No sequence pending and the saved cursor at the top left, as at program start.
void AnsiReset() { Ansi = AnsiStateRecord{}; }

const AnsiStateRecord& AnsiState() { return Ansi; }

}  // namespace comms
