#include "platform/serial_filter.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace {

// A filter that sends 'x' as three bytes and has replies of its own to send.
class Widening : public platform::SerialFilter {
 public:
  explicit Widening(support::FakeSerial& wire, std::string replies = "")
      : SerialFilter(std::make_unique<support::BorrowedSerial>(wire)) {
    static const WireForms forms = [] {
      WireForms f = AsTheyAre();
      f['x'] = "XYZ";
      return f;
    }();
    SetWireForms(&forms);
    Ahead() = std::move(replies);
  }
  using SerialFilter::MidForm;
};

long WriteAll(platform::SerialDevice& line, const std::string& door) {
  return line.Write(reinterpret_cast<const std::uint8_t*>(door.data()), door.size());
}

// However little the line takes a write, every byte arrives once and in order, the filter's own
// bytes first, and a door byte is counted once, when its whole form has gone.
TEST(SerialFilter, CountsDoorBytesWhenTheLineTakesPartOfAForm) {
  const std::string door = "abxcdexxf", want = "!!abXYZcdeXYZXYZf";
  // The wire's length once the first k door bytes have gone whole.
  auto wireOf = [&](std::size_t k) {
    std::size_t len = 2;
    for (std::size_t i = 0; i < k; ++i) len += door[i] == 'x' ? 3 : 1;
    return len;
  };
  for (std::size_t max : {1u, 2u, 3u, 4u, 64u}) {
    SCOPED_TRACE(max);
    support::FakeSerial wire;
    wire.MaxWrite = max;
    Widening line(wire, "!!");
    std::size_t at = 0;
    for (int calls = 0; at < door.size() && calls < 100; ++calls) {
      long n = WriteAll(line, door.substr(at));
      ASSERT_GE(n, 0);
      at += static_cast<std::size_t>(n);
      ASSERT_EQ(wire.Sent, want.substr(0, wire.Sent.size()));
      // Counted once whole, and not before.
      if (at > 0) {
        EXPECT_GE(wire.Sent.size(), wireOf(at));
      }
      if (at < door.size()) {
        EXPECT_LT(wire.Sent.size(), wireOf(at + 1));
      }
    }
    EXPECT_EQ(at, door.size());
    EXPECT_EQ(wire.Sent, want);
  }
}

// The queue a form went out in part for may be dropped (the program's end) and the next write
// start with another byte: the rest of the form goes first and counts as none of the new bytes,
// which all go out whole. A form in part at the close is finished.
TEST(SerialFilter, FinishesAFormInPartWhenTheQueueIsDroppedOrTheLineCloses) {
  support::FakeSerial wire;
  wire.MaxWrite = 2;
  Widening line(wire);
  EXPECT_EQ(WriteAll(line, "x"), 0);
  EXPECT_TRUE(line.MidForm());
  wire.MaxWrite = 64;
  EXPECT_EQ(WriteAll(line, "ab"), 2);
  EXPECT_EQ(wire.Sent, "XYZab");
  EXPECT_FALSE(line.MidForm());

  // Still part way out when a second queue is dropped: the rest is no later byte's, even one
  // that is the same.
  wire.Sent.clear();
  wire.MaxWrite = 1;
  EXPECT_EQ(WriteAll(line, "x"), 0);
  EXPECT_EQ(WriteAll(line, "ab"), 0);
  wire.MaxWrite = 64;
  EXPECT_EQ(WriteAll(line, "xq"), 2);
  EXPECT_EQ(wire.Sent, "XYZXYZq");

  wire.MaxWrite = 1;
  EXPECT_EQ(WriteAll(line, "x"), 0);
  wire.MaxWrite = 64;
  line.Close();
  EXPECT_EQ(wire.Sent, "XYZXYZqXYZ");
  EXPECT_TRUE(wire.Closed);
}

// What a filter does not change reaches the line beneath it.
TEST(SerialFilter, ForwardsWhatItDoesNotChange) {
  support::FakeSerial wire;
  wire.Incoming = "in";
  wire.Held = 7;
  wire.Cts = false;
  platform::SerialFilter line(std::make_unique<support::BorrowedSerial>(wire));
  std::uint8_t buf[8];
  EXPECT_EQ(line.Read(buf, sizeof buf), 2);
  EXPECT_EQ(WriteAll(line, "\xff"), 1);
  EXPECT_EQ(wire.Sent, "\xff");
  EXPECT_EQ(line.Unsent(), 8);
  EXPECT_FALSE(line.ClearToSend());
  wire.CarrierOn = false;
  EXPECT_FALSE(line.Carrier());
  line.SetSpeed(19200);
  line.SetLine(7, 1, 2);
  EXPECT_EQ(wire.Speed, 19200);
  EXPECT_EQ(wire.DataBits, 7);
  EXPECT_EQ(wire.Parity, 1);
  EXPECT_EQ(wire.StopBits, 2);
}

}  // namespace
