// The caller's serial line over a platform::SerialDevice. The device is drained into ReceiveRing
// when poll() says it holds input (that drain is our receive interrupt), and output is queued and
// handed to the kernel in as few write() calls as it will take, at the flush points.
#include "comms/port.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "comms/startup.h"
#include "comms/wait.h"
#include "platform/wait.h"

namespace comms {

PortSettingsRecord PortSettings;
ReceiveRingRecord ReceiveRing;

namespace {

// A whole menu paint fits many times over; a full queue is flushed before it grows.
constexpr std::size_t SEND_QUEUE_SIZE = 64 * 1024;
// Ticks without a byte taken before the line is taken for gone: about 119 seconds at 18.2 Hz.
constexpr std::uint16_t SEND_BUDGET = 2160;
// Once the program is ending, all of its output together gets about five seconds, so an exit
// never hangs on a caller who stopped reading.
constexpr std::uint16_t CLOSE_BUDGET = 91;
// CTS changes no poll() event: while it is off the line is asked again after this long.
constexpr int CTS_RETRY_MS = 100;
constexpr std::uint8_t XON = 0x11;
constexpr std::uint8_t XOFF = 0x13;

struct PortStateRecord {
  std::unique_ptr<platform::SerialDevice> Device;
  std::unique_ptr<platform::SerialDevice> HandedIn;  // from PortUseDevice, used by the next open
  bool HungUp = false;
  int WaitSource = 0;   // the line's descriptor registered with the wait, 0 none
  bool CameIn = false;  // bytes came in through WaitSource since PortTakeCameIn last asked
  bool Writable = false;  // WaitSource could take bytes, since PortTakeWritable last asked
  // A poll() found the line up and its bytes were taken into the ring, and nothing has been written
  // since: the look that a wait makes before it hands out a byte already there has been made.
  bool Fresh = false;
  long WriteCalls = 0;
  // What the kernel held of the door's bytes for the caller at the last look (-1: the device
  // cannot tell): a socket's kernel takes what the door writes whether the caller reads or not.
  long KernelHeld = -1;
  std::size_t SendHead = 0, SendTail = 0;  // queued bytes are SendQueue[SendHead, SendTail)
  std::uint8_t SendQueue[SEND_QUEUE_SIZE];
};

PortStateRecord PortState;

struct StandardPort {
  std::uint16_t Base, Vector, MaskBit;
};
constexpr StandardPort STANDARD_PORTS[4] = {
    {0x3F8, 0x0C, 0x10}, {0x2F8, 0x0B, 0x08}, {0x3E8, 0x0C, 0x10}, {0x2E8, 0x0B, 0x08}};

std::uint16_t RingUnread() {
  return static_cast<std::uint16_t>((ReceiveRing.WriteIndex + RING_SIZE - ReceiveRing.ReadIndex) % RING_SIZE);
}

void DropQueue() { PortState.SendHead = PortState.SendTail = 0; }

bool LineUp() { return PortState.Device && !PortState.HungUp; }

// Counts down a tick budget; the tick counter wraps at 16 bits.
struct TickBudget {
  std::uint16_t Left;
  std::uint16_t Last;
  explicit TickBudget(std::uint16_t ticks) : Left(ticks), Last(platform::Clock().Ticks()) {}
  void Restart(std::uint16_t ticks) {
    Left = ticks;
    Last = platform::Clock().Ticks();
  }
  // False once the budget has run out.
  bool Spend() {
    std::uint16_t now = platform::Clock().Ticks();
    std::uint16_t passed = static_cast<std::uint16_t>(now - Last);
    Last = now;
    if (passed >= Left) {
      Left = 0;
      return false;
    }
    Left = static_cast<std::uint16_t>(Left - passed);
    return true;
  }
};

// Moves what the device has into the ring while it has room; the bytes read, XON and XOFF included.
long Drain() {
  if (!LineUp()) return 0;
  long total = 0;
  std::uint8_t buf[RING_SIZE];
  for (;;) {
    std::size_t room = RING_SIZE - 1 - RingUnread();
    if (room == 0) return total;
    long n = PortState.Device->Read(buf, room);
    if (n < 0) {
      PortState.HungUp = true;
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
  unsigned events = 0;
  if (ready & platform::WAIT_IN) events |= platform::WAIT_SERIAL_IN;
  if (ready & platform::WAIT_OUT) events |= platform::WAIT_SERIAL_OUT;
  if (ready & platform::WAIT_HUP) events |= platform::WAIT_SERIAL_HUP;
  // Input that a filter of the line took whole (telnet negotiation, a terminal's answer) came in
  // too, though the ring is as it was.
  if (PortTakeEvents(events) || (ready & platform::WAIT_IN)) PortState.CameIn = true;
  if (ready & platform::WAIT_OUT) PortState.Writable = true;
  return 0;
}

void UnregisterLine() {
  platform::WaitRemoveSource(PortState.WaitSource);
  PortState.WaitSource = 0;
}

// One look at the line without waiting: input taken, a hang-up noted. A read is made only when
// poll() says there is something to read.
void LookAtLine() {
  if (!LineUp() || RingUnread() == RING_SIZE - 1) return;
  if (PortState.Device->PollFd() < 0) {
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

int BudgetMs(const TickBudget& budget) { return std::max(1, WaitTicksToMs(budget.Left)); }

// The one budget of the program's end, shared by every flush from the moment it began: the
// shutdown's colour reset may meet a full queue, and that flush, the close and anything after
// them together get CLOSE_BUDGET, not a send budget each.
std::optional<TickBudget> EndingBudget;

// The send budget of the caller's line. It lasts from flush to flush while the kernel holds bytes
// the caller has not taken: a write the kernel accepts is no sign that anyone reads, so such
// bytes count against the budget as a full queue does, however many flushes they sit through.
std::optional<TickBudget> SendBudget;

// A look at what the kernel holds for the caller: fewer bytes than at the last look means the
// caller took some, and the budget starts afresh. At the start of a flush, a kernel that holds
// nothing (or a device that cannot tell) starts it afresh too, as a new flush always did; one
// that still holds as many spends the time since the last look, and false says the budget has
// run out. Within a flush only bytes taken count: the waits spend the budget themselves.
bool CallerTakesBytes(TickBudget& budget, bool atStart) {
  long held = PortState.Device->Unsent();
  long before = PortState.KernelHeld;
  PortState.KernelHeld = held;
  bool took = held >= 0 && before >= 0 && held < before;
  if (took || (atStart && (held <= 0 || before < 0))) {
    budget.Restart(SEND_BUDGET);
    return true;
  }
  return !atStart || budget.Spend();
}

// A line that has taken no byte for the whole send budget (a caller who stopped reading, an XOFF
// never followed by XON, CTS that never comes back) is as good as gone: the call ends as after a
// hang-up instead of every later flush waiting out a budget of its own.
void GiveUpStalledLine() {
  PortState.HungUp = true;
  DropQueue();
}

// Sends the queue; with roomOnly, only until one write has taken bytes. Once the program is ending
// there are no signal checks (it is ending anyway) and every wait, the XOFF wait included, comes
// out of the one ending budget.
void FlushQueue(bool closing, bool roomOnly = false) {
  if (closing) PortBeginEnding();
  const bool ending = EndingBudget.has_value();
  if (!SendBudget) SendBudget.emplace(SEND_BUDGET);
  TickBudget& budget = ending ? *EndingBudget : *SendBudget;
  auto keepWaiting = [&]() {
    if (!ending) ExitIfSignalled();
    return budget.Spend();
  };
  // Out of budget: while ending the rest is dropped; before, the line has stalled.
  auto outOfBudget = [&]() {
    if (ending)
      DropQueue();
    else
      GiveUpStalledLine();
  };
  WaitSet lineWait;
  lineWait.LineInput = true;
  lineWait.Signals = !ending;
  // The wait for room looks at the line's input too: right after it reported room and no input,
  // a second look would only repeat it.
  bool lookedAtLine = false;
  bool atStart = true;
  while (PortState.SendHead != PortState.SendTail) {
    // A caller's XOFF that came in since the last wait must hold what follows.
    if (!lookedAtLine) LookAtLine();
    lookedAtLine = false;
    if (!LineUp()) break;
    if (!ending && !CallerTakesBytes(budget, atStart)) return outOfBudget();
    atStart = false;
    // A caller's XOFF holds output until XON, any other byte or the loss of the line; within
    // the budget, like any other way of taking no byte.
    while (ReceiveRing.XoffReceived) {
      if (PortLineLost()) break;
      if (!keepWaiting()) return outOfBudget();
      WaitSet held = lineWait;
      held.TimeoutMs = BudgetMs(budget);
      WaitFor(held);
    }
    if (!LineUp()) break;
    while (!PortState.Device->ClearToSend()) {
      if (!keepWaiting()) return outOfBudget();
      WaitSet cts = lineWait;
      cts.TimeoutMs = CTS_RETRY_MS;
      WaitFor(cts);
      if (!LineUp()) return DropQueue();
    }
    const std::size_t queued = PortState.SendTail - PortState.SendHead;
    long n = PortState.Device->Write(PortState.SendQueue + PortState.SendHead, queued);
    ++PortState.WriteCalls;
    if (n < 0) {
      // The line is gone: nobody will ever read these bytes, so they are not waited for.
      PortState.HungUp = true;
      break;
    }
    if (n > 0) {
      PortState.Fresh = false;
      PortState.SendHead += static_cast<std::size_t>(n);
      if (!ending) {
        // Bytes the kernel passed on at once (or a device that cannot tell) were taken; bytes it
        // holds are judged at the next look.
        PortState.KernelHeld = PortState.Device->Unsent();
        if (PortState.KernelHeld <= 0) budget.Restart(SEND_BUDGET);
      }
      if (roomOnly) return;
      // A write the kernel cut short has filled it: the next one would only be refused, so a
      // line that poll() can watch is waited on at once (a big background: half the calls).
      if (static_cast<std::size_t>(n) == queued || PortState.Device->PollFd() < 0) continue;
    }
    // The kernel is full: wait until it takes bytes again, within the budget.
    if (!keepWaiting()) return outOfBudget();
    WaitSet room = lineWait;
    room.Writable = true;
    room.TimeoutMs = BudgetMs(budget);
    lookedAtLine = WaitFor(room) == WaitEvent::Writable;
  }
  DropQueue();
}

}  // namespace

void PortBeginEnding() {
  if (!EndingBudget) EndingBudget.emplace(CLOSE_BUDGET);
}

// Opens COMn once; a port outside 1-4 opens nothing. A device that cannot be opened ends the call.
void PortOpen(std::int16_t port) {
  if (PortSettings.IsOpen || port < 1 || port > 4) return;
  const StandardPort& standard = STANDARD_PORTS[port - 1];
  const int irq = CallerInfo.NonstandardIrq;
  PortSettings.Base = standard.Base;
  PortSettings.OnSecondPic = irq > 7 ? 1 : 0;
  PortSettings.PicBase = irq > 7 ? 0xA0 : 0x20;
  if (irq >= 1 && irq <= 15) {
    PortSettings.Vector = static_cast<std::uint16_t>(irq <= 7 ? irq + 0x08 : irq + 0x68);
    PortSettings.MaskBit = static_cast<std::uint16_t>(1u << (irq % 8));
  } else {
    PortSettings.Vector = standard.Vector;
    PortSettings.MaskBit = standard.MaskBit;
  }

  std::unique_ptr<platform::SerialDevice> device = std::move(PortState.HandedIn);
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
  PortState.Device = std::move(device);
  PortState.HungUp = false;
  PortState.Fresh = false;
  PortState.KernelHeld = -1;
  SendBudget.reset();
  UnregisterLine();
  PortState.WaitSource = platform::WaitAddSource(PortState.Device->PollFd(), 0, OnLineReady, nullptr);
  DropQueue();
  ReceiveRing.ReadIndex = 0;
  ReceiveRing.WriteIndex = 0;
  ReceiveRing.XoffReceived = false;
  PortSettings.IsOpen = true;
}

// Sends what is still queued (briefly, never hanging on a gone or stalled line), then closes the
// device with DTR left on.
void PortClose() {
  if (!PortSettings.IsOpen) return;
  FlushQueue(true);
  PortSettings.IsOpen = false;
  UnregisterLine();
  if (PortState.Device) PortState.Device->Close();
  PortState.Device.reset();
}

// Sets the bit rate; 0 (and, since no divisor exists for them, negative rates) change nothing.
void PortSetSpeed(std::int32_t bps) {
  if (bps <= 0 || !PortState.Device) return;
  PortState.Device->SetSpeed(bps);
}

// Sets the line format; anything outside 5-8 data bits, parity 0-2, 1-2 stop bits is ignored.
void PortSetLine(std::int16_t dataBits, std::int16_t parity, std::int16_t stopBits) {
  if (parity < 0 || parity > 2 || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2) return;
  if (!PortState.Device) return;
  PortState.Device->SetLine(dataBits, parity, stopBits);
}

// Speed, then line format, on an open port only.
void PortSetParams(std::int32_t bps, std::int16_t dataBits, std::int16_t parity, std::int16_t stopBits) {
  if (!PortSettings.IsOpen) return;
  PortSetSpeed(bps);
  PortSetLine(dataBits, parity, stopBits);
}

// True when the ring holds an unread byte; an empty ring first takes what the device has.
bool PortCharReady() {
  if (RingUnread() == 0) LookAtLine();
  return ReceiveRing.ReadIndex != ReceiveRing.WriteIndex;
}

// True while the line is up and the device reports carrier.
bool PortCarrier() { return LineUp() && PortState.Device->Carrier(); }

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
void PortSendChar(std::uint8_t b) { PortSendBytes(&b, 1); }

// Queues the bytes for the next flush point, as many at a time as the queue has room for. A full
// queue first hands the kernel what it will take (waiting, as a flush does, only while it takes
// nothing), so a big screen is worked out while the line carries the part before it. Bytes for a
// line that is not there are dropped.
void PortSendBytes(const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    if (!LineUp()) return;
    if (PortState.SendTail == SEND_QUEUE_SIZE) {
      if (PortState.SendHead == 0) FlushQueue(false, true);
      if (!LineUp()) return;
      // What is still queued moves to the front, so the room is at the end.
      std::memmove(PortState.SendQueue, PortState.SendQueue + PortState.SendHead,
                   PortState.SendTail - PortState.SendHead);
      PortState.SendTail -= PortState.SendHead;
      PortState.SendHead = 0;
      if (PortState.SendTail == SEND_QUEUE_SIZE) return;
    }
    std::size_t take = std::min(n, SEND_QUEUE_SIZE - PortState.SendTail);
    std::memcpy(PortState.SendQueue + PortState.SendTail, bytes, take);
    PortState.SendTail += take;
    bytes += take;
    n -= take;
  }
}

// Sends every queued byte, honouring XOFF and CTS; at once nothing when the line has gone, and a
// line that takes no byte for about 119 seconds is taken for gone.
void PortFlush() { FlushQueue(false); }

// The descriptor to poll for the line, or -1 (no device, or a line that has hung up and would
// report POLLHUP forever).
int PortPollFd() { return LineUp() ? PortState.Device->PollFd() : -1; }

// True once a read, a write or poll() found the line gone.
bool PortHungUp() { return PortState.HungUp; }

bool PortTakeEvents(unsigned events) {
  if (!LineUp()) return false;
  if (events & platform::WAIT_SERIAL_HUP) {
    PortState.HungUp = true;
    return false;
  }
  const bool polled = PortState.Device->PollFd() >= 0;
  if (polled && !(events & platform::WAIT_SERIAL_IN)) return false;
  const bool cameIn = Drain() > 0;
  if (polled && cameIn && LineUp()) PortState.Fresh = true;
  return cameIn;
}

bool PortLineFresh() { return LineUp() && PortState.Fresh; }

void PortWatch(unsigned want) {
  // A line that has hung up would report it to every wait at once.
  platform::WaitSetWant(PortState.WaitSource, LineUp() ? want : 0);
}

bool PortTakeCameIn() {
  bool cameIn = PortState.CameIn;
  PortState.CameIn = false;
  return cameIn;
}

bool PortTakeWritable() {
  bool writable = PortState.Writable;
  PortState.Writable = false;
  return writable;
}

std::uint16_t PortRingUnread() { return RingUnread(); }

bool PortRingHasRoom() { return RingUnread() < RING_SIZE - 1; }

int PortCarrierCheckMs() { return LineUp() ? PortState.Device->CarrierCheckMs() : 0; }

bool PortLineLost() {
  if (!LineUp()) return true;
  return PortState.Device->CarrierCheckMs() > 0 && !PortState.Device->Carrier();
}

platform::PeerTerminal PortPeer() { return PortState.Device ? PortState.Device->Peer() : platform::PeerTerminal{}; }

void PortWrapDevice(
    const std::function<std::unique_ptr<platform::SerialDevice>(std::unique_ptr<platform::SerialDevice>)>& wrap) {
  if (!PortState.Device) return;
  // Same descriptor: the wait's registration stays as it is.
  PortState.Device = wrap(std::move(PortState.Device));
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
void PortUseDevice(std::unique_ptr<platform::SerialDevice> device) { PortState.HandedIn = std::move(device); }

// Closed, empty, no device: the state of a fresh process.
void PortReset() {
  UnregisterLine();
  PortState.CameIn = false;
  PortState.Writable = false;
  PortState.Fresh = false;
  PortState.Device.reset();
  PortState.HandedIn.reset();
  PortState.HungUp = false;
  PortState.WriteCalls = 0;
  PortState.KernelHeld = -1;
  DropQueue();
  EndingBudget.reset();
  SendBudget.reset();
  PortSettings = PortSettingsRecord{};
  ReceiveRing = ReceiveRingRecord{};
}

// How many times the device's Write has been called since the last reset.
long PortWriteCalls() { return PortState.WriteCalls; }

}  // namespace comms
