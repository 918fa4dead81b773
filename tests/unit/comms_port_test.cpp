// The serial port over a fake device: settings, line format, the drain with XON/XOFF and a full
// ring, and batched output with its failure paths.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "comms/port.h"
#include "comms/startup.h"
#include "platform/wait.h"
#include "support/fakes.h"

namespace {

using namespace comms;

// A serial line that answers reads chunk by chunk, takes writes in scripted sizes, can hold CTS
// off for a number of checks, and logs reads and writes in the order they happened.
class ScriptedSerial : public support::FakeSerial {
 public:
  std::deque<std::string> Chunks;  // each Read returns (at most) the front chunk
  std::deque<long> WriteSizes;     // bytes each Write takes; MaxWrite once empty
  int CtsOffChecks = 0;            // ClearToSend answers false this many times
  std::string Log;                 // "R<bytes>|" and "W<bytes>|"

  long Read(std::uint8_t* buf, std::size_t n) override {
    if (Chunks.empty()) return FakeSerial::Read(buf, n);
    std::string& front = Chunks.front();
    std::size_t k = std::min(n, front.size());
    for (std::size_t i = 0; i < k; ++i) buf[i] = static_cast<std::uint8_t>(front[i]);
    Log += "R" + front.substr(0, k) + "|";
    front.erase(0, k);
    if (front.empty()) Chunks.pop_front();
    return static_cast<long>(k);
  }
  long Write(const std::uint8_t* buf, std::size_t n) override {
    std::size_t limit = MaxWrite;
    if (!WriteSizes.empty()) {
      limit = static_cast<std::size_t>(WriteSizes.front());
      WriteSizes.pop_front();
    }
    std::size_t saved = MaxWrite;
    MaxWrite = limit;
    std::size_t before = Sent.size();
    long r = FakeSerial::Write(buf, n);
    MaxWrite = saved;
    if (r > 0) Log += "W" + Sent.substr(before) + "|";
    return r;
  }
  bool ClearToSend() override {
    if (CtsOffChecks > 0) {
      --CtsOffChecks;
      return false;
    }
    return Cts;
  }
};

class PortTest : public ::testing::Test {
 protected:
  support::FakeClock clock;
  support::FakeKeyboard keyboard;

  void SetUp() override {
    ResetAll();
    platform::SetClock(&clock);
    platform::SetKeyboard(&keyboard);
  }
  void TearDown() override {
    ResetAll();
    platform::SetClock(nullptr);
    platform::SetKeyboard(nullptr);
  }
  static void ResetAll() {
    PortReset();
    StartupReset();
    platform::SignalsReset();
  }
  std::deque<ScriptedSerial> devices;  // outlive the port's use of them

  // Opens `port` on a new scripted device.
  ScriptedSerial& Open(int port = 1) {
    ScriptedSerial& device = devices.emplace_back();
    PortUseDevice(std::make_unique<support::BorrowedSerial>(device));
    PortOpen(static_cast<std::int16_t>(port));
    return device;
  }
  static void Send(const std::string& s) {
    for (unsigned char c : s) PortSendChar(c);
  }
  static std::string ReadAll() {
    std::string s;
    while (PortCharReady()) s += static_cast<char>(PortReadChar());
    return s;
  }
};

struct SettingsCase {
  int Port, Irq;
  std::uint16_t Base, Vector, MaskBit, PicBase, OnSecondPic;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << "COM" << c.Port << " IRQ " << c.Irq; }

class PortSettingsTest : public PortTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(PortSettingsTest, RecordFollowsPortAndIrq) {
  const SettingsCase& c = GetParam();
  CallerInfo.NonstandardIrq = static_cast<std::int16_t>(c.Irq);
  Open(c.Port);
  EXPECT_TRUE(PortSettings().IsOpen);
  EXPECT_EQ(PortSettings().Base, c.Base);
  EXPECT_EQ(PortSettings().Vector, c.Vector);
  EXPECT_EQ(PortSettings().MaskBit, c.MaskBit);
  EXPECT_EQ(PortSettings().PicBase, c.PicBase);
  EXPECT_EQ(PortSettings().OnSecondPic, c.OnSecondPic);
}

INSTANTIATE_TEST_SUITE_P(Ports, PortSettingsTest,
                         ::testing::Values(SettingsCase{1, 0, 0x3F8, 0x0C, 0x10, 0x20, 0},
                                           SettingsCase{2, 0, 0x2F8, 0x0B, 0x08, 0x20, 0},
                                           SettingsCase{3, 0, 0x3E8, 0x0C, 0x10, 0x20, 0},
                                           SettingsCase{4, 0, 0x2E8, 0x0B, 0x08, 0x20, 0},
                                           SettingsCase{1, 5, 0x3F8, 0x0D, 0x20, 0x20, 0},
                                           SettingsCase{2, 10, 0x2F8, 0x72, 0x04, 0xA0, 1},
                                           SettingsCase{4, 15, 0x2E8, 0x77, 0x80, 0xA0, 1}));

TEST_F(PortTest, OpenIgnoresBadPortsAndASecondOpen) {
  for (int bad : {0, 5, -1}) {
    PortUseDevice(std::make_unique<support::FakeSerial>());
    PortOpen(static_cast<std::int16_t>(bad));
    EXPECT_FALSE(PortSettings().IsOpen) << bad;
  }
  ScriptedSerial& first = Open(2);
  Open(1);  // already open: the first device stays
  EXPECT_EQ(PortSettings().Base, 0x2F8);
  Send("x");
  PortFlush();
  EXPECT_EQ(first.Sent, "x");
}

struct LineCase {
  int Data, Parity, Stop;
  bool Applied;
};

TEST_F(PortTest, LineFormatIsCheckedBeforeItReachesTheDevice) {
  const LineCase cases[] = {
      {8, 0, 1, true},  {7, 1, 1, true},  {7, 2, 2, true},   {5, 0, 1, true},  {9, 0, 1, false},
      {4, 0, 1, false}, {8, 3, 1, false}, {8, -1, 1, false}, {8, 0, 0, false}, {8, 0, 3, false},
  };
  ScriptedSerial& dev = Open();
  for (const LineCase& c : cases) {
    dev.DataBits = 0;
    dev.Parity = -1;
    dev.StopBits = 0;
    PortSetLine(static_cast<std::int16_t>(c.Data), static_cast<std::int16_t>(c.Parity),
                static_cast<std::int16_t>(c.Stop));
    if (c.Applied) {
      EXPECT_EQ(dev.DataBits, c.Data);
      EXPECT_EQ(dev.Parity, c.Parity);
      EXPECT_EQ(dev.StopBits, c.Stop);
    } else {
      EXPECT_EQ(dev.DataBits, 0) << c.Data << c.Parity << c.Stop;
    }
  }
  PortSetSpeed(19200);
  PortSetSpeed(0);
  EXPECT_EQ(dev.Speed, 19200);
  PortSetParams(14400, 8, 0, 1);
  EXPECT_EQ(dev.Speed, 14400);
}

struct XoffCase {
  const char* Release;  // the chunk that ends the hold
  const char* Ring;     // what the ring holds afterwards
};

TEST_F(PortTest, XoffHoldsOutputUntilXonOrAnyOtherByte) {
  for (XoffCase c : {XoffCase{"\x11", ""}, XoffCase{"z", "z"}, XoffCase{"\x13\x11", ""}}) {
    ResetAll();
    ScriptedSerial& dev = Open();
    dev.Chunks = {"\x13", "", "", c.Release};
    Send("hello");
    PortFlush();
    EXPECT_EQ(dev.Sent, "hello");
    // The write comes only after the read that released the hold.
    const std::string released = std::string("R") + c.Release + "|";
    const std::size_t at = dev.Log.find(released);
    ASSERT_NE(at, std::string::npos) << dev.Log;
    EXPECT_EQ(dev.Log.find("W"), at + released.size()) << dev.Log;
    EXPECT_EQ(ReadAll(), c.Ring);
    EXPECT_FALSE(ReceiveRing.XoffReceived);
  }
}

TEST_F(PortTest, XoffDoesNotHoldOutputOnALostCarrier) {
  ScriptedSerial& dev = Open();
  dev.CarrierOn = false;
  dev.Incoming = "\x13";
  Send("bye");
  PortFlush();
  EXPECT_EQ(dev.Sent, "bye");
}

TEST_F(PortTest, FullRingLeavesTheRestInTheDeviceInOrder) {
  ScriptedSerial& dev = Open();
  std::string stream;
  for (int i = 0; i < 64 * 1024; ++i) {
    char c = static_cast<char>(i * 7 % 251);
    if (c != 0x11 && c != 0x13) stream += c;
  }
  dev.Incoming = stream;
  ASSERT_TRUE(PortCharReady());
  // 1023 unread bytes fill the ring; the 1024th waits in the device rather than overrunning it.
  EXPECT_EQ(dev.Incoming.size(), stream.size() - (RING_SIZE - 1));
  std::string first;
  for (int i = 0; i < RING_SIZE - 1; ++i) first += static_cast<char>(PortReadChar());
  EXPECT_EQ(first, stream.substr(0, RING_SIZE - 1));
  EXPECT_EQ(first + ReadAll(), stream);
  EXPECT_EQ(PortReadChar(), 255);
}

TEST_F(PortTest, QueuedBytesGoOutInOneWritePerFlush) {
  ScriptedSerial& dev = Open();
  std::string screen(10000, 'x');
  Send(screen);
  EXPECT_EQ(PortWriteCalls(), 0);
  PortFlush();
  EXPECT_EQ(PortWriteCalls(), 1);
  EXPECT_EQ(dev.Sent, screen);
  PortFlush();  // nothing queued: no write
  EXPECT_EQ(PortWriteCalls(), 1);
}

// Whether the bytes come one at a time or in pieces of any size, the full queue goes out at the
// same byte, and nothing is lost or reordered around it.
TEST_F(PortTest, AFullQueueIsFlushedBeforeItTakesMore) {
  std::string big;
  for (int i = 0; i < 140000; ++i) big += static_cast<char>('a' + i % 26 + i / 26 % 3);
  for (std::size_t piece : {std::size_t{1}, std::size_t{255}, std::size_t{65535}, big.size()}) {
    PortReset();
    ScriptedSerial& dev = Open();
    for (std::size_t at = 0; at < big.size(); at += piece) {
      std::string_view part = std::string_view(big).substr(at, piece);
      PortSendBytes(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
    }
    EXPECT_EQ(dev.Sent.size(), 2 * 65536u) << piece;
    PortFlush();
    EXPECT_TRUE(dev.Sent == big) << piece;
    EXPECT_EQ(PortWriteCalls(), 3) << piece;
  }
}

// A full queue does not wait for the line to take all of it: what the kernel takes goes, and the
// rest of the screen is queued behind what is left.
TEST_F(PortTest, AFullQueueHandsOverWhatTheKernelTakesAndGoesOn) {
  ScriptedSerial& dev = Open();
  dev.MaxWrite = 4096;
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>(' ' + i % 95);
  PortSendBytes(reinterpret_cast<const std::uint8_t*>(big.data()), big.size());
  // At most a full queue (64 KB) is left, and what went is the start, in order.
  EXPECT_GE(dev.Sent.size(), big.size() - 65536);
  EXPECT_TRUE(big.compare(0, dev.Sent.size(), dev.Sent) == 0);
  EXPECT_EQ(clock.SleptMs, 0);
  PortFlush();
  EXPECT_TRUE(dev.Sent == big) << dev.Sent.size();
}

TEST_F(PortTest, ShortAndRefusedWritesStillDeliverEverythingInOrder) {
  ScriptedSerial& dev = Open();
  dev.WriteSizes = {3, 0, 0, 5, 0, 1};
  dev.MaxWrite = 7;
  std::string text = "The quick brown fox jumps over the lazy dog";
  Send(text);
  PortFlush();
  EXPECT_EQ(dev.Sent, text);
  EXPECT_GT(clock.SleptMs, 0);  // the refused writes waited for room
}

TEST_F(PortTest, AGoneLineDropsQueuedBytesAtOnce) {
  // Found gone by the drain before the write, or by the write itself.
  for (bool goneOnWrite : {false, true}) {
    ResetAll();
    clock.SleptMs = 0;
    ScriptedSerial& dev = Open();
    Send(std::string(5000, 'x'));
    dev.Gone = true;
    if (goneOnWrite) dev.Chunks = {""};
    PortFlush();
    EXPECT_TRUE(PortHungUp());
    EXPECT_EQ(PortWriteCalls(), goneOnWrite ? 1 : 0);
    EXPECT_FALSE(PortCarrier());
    EXPECT_EQ(PortPollFd(), -1);
    Send("more");
    PortFlush();
    PortClose();
    EXPECT_EQ(PortWriteCalls(), goneOnWrite ? 1 : 0);
    EXPECT_EQ(clock.SleptMs, 0);
    EXPECT_TRUE(dev.Closed);
  }
}

TEST_F(PortTest, ReadOfAGoneLineMarksItHungUp) {
  ScriptedSerial& dev = Open();
  dev.Incoming = "ab";
  dev.Gone = true;
  EXPECT_EQ(ReadAll(), "ab");  // what arrived before the hang-up is still there
  EXPECT_TRUE(PortHungUp());
}

TEST_F(PortTest, CtsHoldsOutputWithinTheBudget) {
  ScriptedSerial& dev = Open();
  dev.CtsOffChecks = 20;
  Send("ok");
  PortFlush();
  EXPECT_EQ(dev.Sent, "ok");
  EXPECT_FALSE(PortLineLost());
}

// A line that takes no byte for the whole send budget, whatever holds it, is taken for gone: the
// flush gives up after about 119 seconds, and the line is lost as after a hang-up, so no later
// flush waits out a budget of its own.
struct StallCase {
  const char* Name;
  void (*Stall)(ScriptedSerial&);
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.Name; }

class PortStall : public PortTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(PortStall, EndsTheLineAfterTheSendBudget) {
  ScriptedSerial& dev = Open();
  Send("before");
  PortFlush();
  GetParam().Stall(dev);
  clock.SleptMs = 0;
  Send(std::string(70000, 'x'));  // more than the queue: the first flush comes from the send
  PortFlush();
  EXPECT_GE(clock.SleptMs, 118000);
  EXPECT_LE(clock.SleptMs, 121000);
  EXPECT_TRUE(PortLineLost());
  EXPECT_TRUE(PortHungUp());
  EXPECT_FALSE(PortCarrier());
  long long slept = clock.SleptMs;
  Send("more");
  PortFlush();
  EXPECT_EQ(clock.SleptMs, slept) << "a gone line is not waited for again";
  EXPECT_EQ(dev.Sent.substr(0, 6), "before");
  EXPECT_LT(dev.Sent.size(), 6u + 70000u);
}

INSTANTIATE_TEST_SUITE_P(
    Holds, PortStall,
    ::testing::Values(StallCase{"NotReading", [](ScriptedSerial& d) { d.MaxWrite = 0; }},
                      StallCase{"XoffWithoutXon", [](ScriptedSerial& d) { d.Incoming = "\x13"; }},
                      StallCase{"CtsNeverBack", [](ScriptedSerial& d) { d.CtsOffChecks = 1 << 30; }}),
    [](const auto& info) { return std::string(info.param.Name); });

// A caller who reads, however slowly, is no stalled line: each byte taken starts the budget again.
TEST_F(PortTest, ASlowReaderIsNeverTakenForGone) {
  ScriptedSerial& dev = Open();
  dev.MaxWrite = 1;
  std::deque<long> sizes;
  for (int i = 0; i < 20; ++i) {
    sizes.push_back(0);
    sizes.push_back(1);
  }
  dev.WriteSizes = sizes;
  Send(std::string(20, 's'));
  PortFlush();
  EXPECT_EQ(dev.Sent, std::string(20, 's'));
  EXPECT_FALSE(PortLineLost());
}

// The kernel of a socket takes what the door writes whether the caller reads it or not; what it
// still holds counts against the send budget as a full queue does. A caller who never reads but
// keeps typing (a repaint a key) is taken for gone once nothing was taken for the budget; one who
// takes a byte now and then is not.
TEST_F(PortTest, BytesTheKernelHoldsUntakenCountAgainstTheBudget) {
  for (bool reads : {false, true}) {
    SCOPED_TRACE(reads ? "a slow reader" : "never reads");
    ResetAll();
    ScriptedSerial& dev = Open();
    dev.Held = 0;
    int seconds = 0;
    for (; seconds < 200 && !PortLineLost(); ++seconds) {
      Send(std::string(300, 'p'));
      PortFlush();
      clock.Advance(1000);
      if (reads) dev.Held -= 1;
    }
    if (reads) {
      EXPECT_FALSE(PortLineLost());
    } else {
      EXPECT_TRUE(PortHungUp());
      EXPECT_GE(seconds, 118);
      EXPECT_LE(seconds, 121);
    }
  }
}

// Once the program is ending, every flush shares one budget of about five seconds: a full queue
// met by the shutdown's own output and the close after it never add up to a send budget each.
TEST_F(PortTest, EveryFlushOfTheEndingSharesOneShortBudget) {
  ScriptedSerial& dev = Open();
  dev.MaxWrite = 0;
  PortBeginEnding();
  Send(std::string(70000, 'x'));  // a full queue: flushed on the way
  PortFlush();
  Send("reset");
  PortClose();
  EXPECT_LE(clock.SleptMs, 5500);
  EXPECT_TRUE(dev.Closed);
}

TEST_F(PortTest, CloseSendsWhatIsQueuedAndNeverHangsOnAStalledLine) {
  ScriptedSerial& dev = Open();
  Send("last words");
  PortClose();
  EXPECT_EQ(dev.Sent, "last words");
  EXPECT_TRUE(dev.Closed);
  EXPECT_FALSE(PortSettings().IsOpen);
  PortClose();  // closed: nothing happens

  ScriptedSerial& stalled = Open();
  stalled.MaxWrite = 0;
  Send("never read");
  PortClose();
  EXPECT_TRUE(stalled.Closed);
  EXPECT_LT(clock.SleptMs, 10000);
}

}  // namespace
