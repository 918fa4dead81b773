// The caller's serial line over a platform::SerialDevice: opened, set and closed, and drained into
// ReceiveRing when poll() says it holds input (that drain is our receive interrupt). Sending is
// port_send.cpp's.
#include "comms/port.h"

#include <algorithm>
#include <string>

#include "comms/port_internal.h"
#include "comms/startup.h"
#include "comms/wait.h"
#include "platform/wait.h"

namespace comms {

using namespace port_detail;

ReceiveRingRecord ReceiveRing;

namespace {

PortSettingsRecord Settings;
PortStateRecord State;

}  // namespace

const PortSettingsRecord& PortSettings() { return Settings; }

namespace port_detail {

PortStateRecord& PortState() { return State; }

std::uint16_t RingUnread() {
  return static_cast<std::uint16_t>((ReceiveRing.WriteIndex + RING_SIZE - ReceiveRing.ReadIndex) % RING_SIZE);
}

void DropQueue() { State.SendHead = State.SendTail = 0; }

bool LineUp() { return State.Device && !State.HungUp; }

}  // namespace port_detail

namespace {

constexpr std::uint8_t XON = 0x11;
constexpr std::uint8_t XOFF = 0x13;

struct StandardPort {
  std::uint16_t Base, Vector, MaskBit;
};
constexpr StandardPort STANDARD_PORTS[4] = {
    {0x3F8, 0x0C, 0x10}, {0x2F8, 0x0B, 0x08}, {0x3E8, 0x0C, 0x10}, {0x2E8, 0x0B, 0x08}};

// Moves what the device has into the ring while it has room; the bytes read, XON and XOFF included.
long Drain() {
  if (!LineUp()) return 0;
  long total = 0;
  std::uint8_t buf[RING_SIZE];
  for (;;) {
    std::size_t room = RING_SIZE - 1 - RingUnread();
    if (room == 0) return total;
    long n = State.Device->Read(buf, room);
    if (n < 0) {
      State.HungUp = true;
      return total;
    }
    if (n == 0) return total;
    total += n;
    for (long i = 0; i < n; ++i) {
      std::uint8_t c = buf[i];
      if (c == XOFF) {
        ReceiveRing.XoffReceived = true;
        continue;
      }
      if (c == XON) {
        ReceiveRing.XoffReceived = false;
        continue;
      }
      ReceiveRing.XoffReceived = false;
      ReceiveRing.Buffer[ReceiveRing.WriteIndex] = c;
      ReceiveRing.WriteIndex = static_cast<std::uint16_t>((ReceiveRing.WriteIndex + 1) % RING_SIZE);
    }
    if (static_cast<std::size_t>(n) < room) return total;  // the device has nothing more just now
  }
}

// What the wait does when the line's descriptor is ready: the input into the ring, a hang-up noted.
int OnLineReady(int, unsigned ready, void*) {
  // Input that a filter of the line took whole (telnet negotiation, a terminal's answer) came in
  // too, though the ring is as it was.
  if (PortTakeEvents(ready) || (ready & platform::WAIT_IN)) State.CameIn = true;
  if (ready & platform::WAIT_OUT) State.Writable = true;
  LogCallWhenTypeKnown();
  return 0;
}

void UnregisterLine() {
  platform::WaitRemoveSource(State.WaitSource);
  State.WaitSource = 0;
}

}  // namespace

void port_detail::LookAtLine() {
  if (!LineUp() || RingUnread() == RING_SIZE - 1) return;
  if (State.Device->PollFd() < 0) {
    Drain();
    return;
  }
  platform::WaitRound look;
  look.Keyboard = false;
  look.Signals = false;
  look.TimeoutMs = 0;
  struct Watched {
    Watched() { PortWatch(platform::WAIT_IN); }
    ~Watched() { PortWatch(0); }  // for this look only, whatever way it ends
  } watched;
  platform::WaitRun(look);
}

// Opens COMn once; a port outside 1-4 opens nothing. A device that cannot be opened ends the call.
void PortOpen(std::int16_t port) {
  if (Settings.IsOpen || port < 1 || port > 4) return;
  const StandardPort& standard = STANDARD_PORTS[port - 1];
  const int irq = CallerInfo.NonstandardIrq;
  Settings.Base = standard.Base;
  Settings.OnSecondPic = irq > 7 ? 1 : 0;
  Settings.PicBase = irq > 7 ? 0xA0 : 0x20;
  if (irq >= 1 && irq <= 15) {
    Settings.Vector = static_cast<std::uint16_t>(irq <= 7 ? irq + 0x08 : irq + 0x68);
    Settings.MaskBit = static_cast<std::uint16_t>(1u << (irq % 8));
  } else {
    Settings.Vector = standard.Vector;
    Settings.MaskBit = standard.MaskBit;
  }

  std::unique_ptr<platform::SerialDevice> device = std::move(State.HandedIn);
  if (!device) {
    std::string error;
    device = platform::SerialOpen(port, &error);
    if (!device) {
      // The door never pretends a remote call works without its port.
      std::string name = "COM" + std::to_string(port);
      std::string line = "\xfe ERROR: Unable to open ";
      if (error.compare(0, name.size(), name) == 0) {
        line += error;
      } else {
        line += name;
        if (!error.empty()) line += ": " + error;
      }
      StartupFail(Text(line), EXIT_NO_LINE);
    }
  }
  State.Device = std::move(device);
  State.HungUp = false;
  State.Fresh = false;
  State.KernelHeld = -1;
  SendBudgetReset();
  ClearFilterReset();
  UnregisterLine();
  State.WaitSource = platform::WaitAddSource(State.Device->PollFd(), 0, OnLineReady, nullptr);
  DropQueue();
  ReceiveRing.ReadIndex = 0;
  ReceiveRing.WriteIndex = 0;
  ReceiveRing.XoffReceived = false;
  Settings.IsOpen = true;
}

// Sends what is still queued (briefly, never hanging on a gone or stalled line), then closes the
// device with DTR left on.
void PortClose() {
  if (!Settings.IsOpen) return;
  FlushQueue(true);
  Settings.IsOpen = false;
  UnregisterLine();
  if (State.Device) State.Device->Close();
  State.Device.reset();
}

// Sets the bit rate; 0 (and, since no divisor exists for them, negative rates) change nothing.
void PortSetSpeed(std::int32_t bps) {
  if (bps <= 0 || !State.Device) return;
  State.Device->SetSpeed(bps);
}

// Sets the line format; anything outside 5-8 data bits, parity 0-2, 1-2 stop bits is ignored.
void PortSetLine(std::int16_t dataBits, std::int16_t parity, std::int16_t stopBits) {
  if (parity < 0 || parity > 2 || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2) return;
  if (!State.Device) return;
  State.Device->SetLine(dataBits, parity, stopBits);
}

// Speed, then line format, on an open port only.
void PortSetParams(std::int32_t bps, std::int16_t dataBits, std::int16_t parity, std::int16_t stopBits) {
  if (!Settings.IsOpen) return;
  PortSetSpeed(bps);
  PortSetLine(dataBits, parity, stopBits);
}

// True when the ring holds an unread byte; an empty ring first takes what the device has.
bool PortCharReady() {
  if (RingUnread() == 0) LookAtLine();
  return ReceiveRing.ReadIndex != ReceiveRing.WriteIndex;
}

// True while the line is up and the device reports carrier.
bool PortCarrier() { return LineUp() && State.Device->Carrier(); }

// The oldest unread byte, or 255 when there is none (an empty ring first takes what the device has).
std::uint8_t PortReadChar() {
  if (RingUnread() == 0) LookAtLine();
  if (ReceiveRing.ReadIndex == ReceiveRing.WriteIndex) return 255;
  std::uint8_t b = ReceiveRing.Buffer[ReceiveRing.ReadIndex];
  ReceiveRing.ReadIndex = static_cast<std::uint16_t>((ReceiveRing.ReadIndex + 1) % RING_SIZE);
  return b;
}

// Queues b for the next flush point; a full queue is flushed first. Bytes for a line that is not
// there are dropped.
// The descriptor to poll for the line, or -1 (no device, or a line that has hung up and would
// report POLLHUP forever).
int PortPollFd() { return LineUp() ? State.Device->PollFd() : -1; }

// True once a read, a write or poll() found the line gone.
bool PortHungUp() { return State.HungUp; }

bool PortTakeEvents(unsigned events) {
  if (!LineUp()) return false;
  if (events & platform::WAIT_HUP) {
    State.HungUp = true;
    return false;
  }
  const bool polled = State.Device->PollFd() >= 0;
  if (polled && !(events & platform::WAIT_IN)) return false;
  const bool cameIn = Drain() > 0;
  if (polled && cameIn && LineUp()) State.Fresh = true;
  return cameIn;
}

bool PortLineFresh() { return LineUp() && State.Fresh; }

void PortWatch(unsigned want) {
  // A line that has hung up would report it to every wait at once.
  platform::WaitSetWant(State.WaitSource, LineUp() ? want : 0);
}

bool PortTakeCameIn() {
  bool cameIn = State.CameIn;
  State.CameIn = false;
  return cameIn;
}

bool PortFlushing() { return State.Flushing; }

bool PortTakeWritable() {
  bool writable = State.Writable;
  State.Writable = false;
  return writable;
}

std::uint16_t PortRingUnread() { return RingUnread(); }

bool PortRingHasRoom() { return RingUnread() < RING_SIZE - 1; }

int PortCarrierCheckMs() { return LineUp() ? State.Device->CarrierCheckMs() : 0; }

bool PortLineLost() {
  if (!LineUp()) return true;
  return State.Device->CarrierCheckMs() > 0 && !State.Device->Carrier();
}

platform::PeerTerminal PortPeer() { return State.Device ? State.Device->Peer() : platform::PeerTerminal{}; }

platform::SerialDevice* PortDevice() { return State.Device.get(); }

void PortWrapDevice(
    const std::function<std::unique_ptr<platform::SerialDevice>(std::unique_ptr<platform::SerialDevice>)>&
        wrap) {
  if (!State.Device) return;
  // Same descriptor: the wait's registration stays as it is.
  State.Device = wrap(std::move(State.Device));
}

std::string PortTakeRing() {
  std::string bytes;
  while (ReceiveRing.ReadIndex != ReceiveRing.WriteIndex) {
    bytes += static_cast<char>(ReceiveRing.Buffer[ReceiveRing.ReadIndex]);
    ReceiveRing.ReadIndex = static_cast<std::uint16_t>((ReceiveRing.ReadIndex + 1) % RING_SIZE);
  }
  return bytes;
}

// The next PortOpen uses this device instead of opening COMn.
void PortUseDevice(std::unique_ptr<platform::SerialDevice> device) { State.HandedIn = std::move(device); }

// Closed, empty, no device: the state of a fresh process.
void PortReset() {
  UnregisterLine();
  State.CameIn = false;
  State.Writable = false;
  State.Fresh = false;
  State.Flushing = false;
  State.Device.reset();
  State.HandedIn.reset();
  State.HungUp = false;
  State.WriteCalls = 0;
  State.KernelHeld = -1;
  DropQueue();
  EndingBudgetReset();
  SendBudgetReset();
  ClearFilterReset();
  Settings = PortSettingsRecord{};
  ReceiveRing = ReceiveRingRecord{};
}

// How many times the device's Write has been called since the last reset.
long PortWriteCalls() { return State.WriteCalls; }

}  // namespace comms
