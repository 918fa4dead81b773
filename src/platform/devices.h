// The devices the logic above the platform layer talks to. Each has a real implementation here and
// can be replaced in tests by a fake (tests/support/fakes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct TimeOfDay {
  std::uint16_t Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};

class ClockDevice {
 public:
  virtual ~ClockDevice() = default;
  virtual TimeOfDay Now() = 0;
  // The PC tick counter: about 18.2 changes a second, low 16 bits.
  virtual std::uint16_t Ticks() = 0;
  virtual void SleepMs(int ms) = 0;
  // Milliseconds on a clock that never steps back, for the deadlines of a wait.
  virtual long long MonotonicMs() = 0;
};

// The local keyboard as the PC BIOS gives it: ordinary keys as their byte in the code page in force
// (platform/codepage.h), extended
// keys as 0 followed by the PC scan code (F1-F10 0x3B-0x44, HOME 0x47, Up 0x48, PgUp 0x49,
// Left 0x4B, Right 0x4D, End 0x4F, Down 0x50, PgDn 0x51, Ins 0x52, Del 0x53, Alt+letter by the
// PC table, Alt+D 0x20).
class KeyboardDevice {
 public:
  virtual ~KeyboardDevice() = default;
  // Never blocks and makes no system call: keys already taken in from the descriptor.
  virtual bool KeyWaiting() = 0;
  // The next byte of the key stream; -1 when none is waiting.
  virtual int ReadKey() = 0;
  // True when no key will ever come (no terminal, or the terminal's input ended).
  virtual bool AtEnd() = 0;
  // Descriptor to poll for input; -1 when there is none.
  virtual int PollFd() = 0;
  // Takes in what the descriptor holds; the wait calls it when poll() finds it readable or hung
  // up, so nothing reads the terminal when it has nothing to give.
  virtual void TakeInput() {}
};

// A mouse report: the pointer's cell and the buttons held after the event.
struct MouseReport {
  int Column = 1, Row = 1;  // 1-based cell
  unsigned Buttons = 0;     // MOUSE_LEFT | MOUSE_RIGHT | MOUSE_MIDDLE held now
  // The PC mouse driver's pixel position of the cell's top left corner (8 x 8 pixels a cell).
  int PixelX() const { return (Column - 1) * 8; }
  int PixelY() const { return (Row - 1) * 8; }
};
inline constexpr unsigned MOUSE_LEFT = 1, MOUSE_RIGHT = 2, MOUSE_MIDDLE = 4;

// The local console's mouse. Its reports arrive on the keyboard's descriptor and are taken in
// with the keys; the terminal sends them only while reporting is on.
class MouseDevice {
 public:
  virtual ~MouseDevice() = default;
  // Switches the terminal's reporting on or off; off drops the reports not yet read. False when
  // there is no mouse to switch on.
  virtual bool SetReporting(bool on) = 0;
  // Never blocks and makes no system call.
  virtual bool ReportWaiting() = 0;
  // The oldest report; false when none is waiting.
  virtual bool ReadReport(MouseReport* report) = 0;
};

// What the far end of a line said about its terminal (telnet's terminal type and window size).
struct PeerTerminal {
  bool TypeAsked = false;        // the line asked the client for its terminal type
  bool TypeRefused = false;      // and the client said it will not give it
  long long TypeAskedAtMs = -1;  // when the request went out (Clock().MonotonicMs()); -1 not yet
  std::string Type;              // as the client gave it; empty until told
  int Columns = 0, Rows = 0;     // 0 x 0 until told
};

// A serial line (a termios device: a real port, a USB adapter or a pseudo-terminal).
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Bytes now available, without blocking: >0 read, 0 nothing yet, -1 the line is gone.
  virtual long Read(std::uint8_t* buf, std::size_t n) = 0;
  // Without blocking: bytes taken (0 = the kernel is full, try when writable), -1 the line is gone.
  virtual long Write(const std::uint8_t* buf, std::size_t n) = 0;
  // Carrier detect; on a device without modem lines, "the other end is still there".
  virtual bool Carrier() = 0;
  // Clear to send; always true on a device without modem lines.
  virtual bool ClearToSend() = 0;
  virtual void SetSpeed(std::int32_t bps) = 0;
  // dataBits 5-8, parity 0 none / 1 even / 2 odd, stopBits 1-2.
  virtual void SetLine(int dataBits, int parity, int stopBits) = 0;
  virtual int PollFd() = 0;  // -1 for a fake
  // How often a wait must ask Carrier(), in milliseconds; 0 when poll() on PollFd() reports the
  // hang-up itself (a device without modem lines).
  virtual int CarrierCheckMs() { return 1000; }
  // Bytes written that the other end has not taken yet but the kernel still holds (a socket's
  // unsent and unacknowledged bytes, a terminal's output queue); -1 when the device cannot tell.
  virtual long Unsent() { return -1; }
  // Leaves DTR on and drops RTS, then closes.
  virtual void Close() = 0;
  // What the far end has said of its terminal so far; nothing on a line without such a protocol.
  virtual PeerTerminal Peer() { return {}; }
};

// Opens COMn (1-4): the path in GLIMBAR_COMn, else /dev/ttyS(n-1), raw, DTR and RTS raised.
// On failure returns null and fills *error with one line naming the device and the reason.
std::unique_ptr<SerialDevice> SerialOpen(int port, std::string* error);

ClockDevice& Clock();
KeyboardDevice& Keyboard();
MouseDevice& Mouse();
// Tests put fakes in place; null puts the real device back.
void SetClock(ClockDevice* clock);
void SetKeyboard(KeyboardDevice* keyboard);
void SetMouse(MouseDevice* mouse);
// The platform's own keyboard, which SetKeyboard(null) returns to: the terminal's while one is
// open, else one that never has a key and is at end of input. Null puts the headless one back.
void SetLocalKeyboard(KeyboardDevice* keyboard);
// The same for the mouse: the terminal's while one is open, else one that never reports.
void SetLocalMouse(MouseDevice* mouse);

}  // namespace platform
