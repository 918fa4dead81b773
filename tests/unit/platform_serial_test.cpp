// The COM port on a real pseudo-terminal whose master the test holds as the caller's modem.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/devices.h"
#include "platform/wait.h"
#include "support/pty.h"
#include "support/wait_on.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

// Every byte a cooked terminal would change or swallow: NUL, CR, XON, XOFF, DEL, LF, Ctrl-C,
// Ctrl-D, Ctrl-Z, ESC, Ctrl-V, Ctrl-W, Ctrl-U and a high byte.
const std::string TRICKY("\x00\x0d\x11\x13\x7f\x0a\x03\x04\x1a\x1b\x16\x17\x15\xfe", 14);

class SerialTest : public testing::Test {
 protected:
  void SetUp() override {
    pty_ = support::OpenPty();
    setenv("GLIMBAR_COM2", pty_.SlavePath.c_str(), 1);
  }
  void TearDown() override {
    serial_.reset();
    if (pty_.Master >= 0) close(pty_.Master);
    unsetenv("GLIMBAR_COM2");
  }

  void Open() {
    std::string error;
    serial_ = SerialOpen(2, &error);
    ASSERT_TRUE(serial_) << error;
  }

  // Reads from the serial device until n bytes came or the deadline passed.
  std::string ReadSerial(std::size_t n, int timeoutMs = 5000) {
    std::string got;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n && Clock::now() < deadline) {
      std::uint8_t buf[256];
      long r = serial_->Read(buf, sizeof buf);
      if (r < 0) break;
      got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(r));
      if (r == 0) support::WaitOn(serial_->PollFd(), WAIT_IN, 50);
    }
    return got;
  }

  std::string ReadMaster(std::size_t n, int timeoutMs = 5000) {
    std::string got;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n && Clock::now() < deadline) {
      pollfd p{pty_.Master, POLLIN, 0};
      poll(&p, 1, 50);
      char buf[256];
      ssize_t r = read(pty_.Master, buf, sizeof buf);
      if (r > 0) got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
  }

  support::Pty pty_;
  std::unique_ptr<SerialDevice> serial_;
};

TEST_F(SerialTest, RawModePassesEveryByteUnchangedBothWays) {
  Open();
  support::WriteAll(pty_.Master, TRICKY);
  EXPECT_EQ(ReadSerial(TRICKY.size()), TRICKY);
  ASSERT_EQ(serial_->Write(reinterpret_cast<const std::uint8_t*>(TRICKY.data()), TRICKY.size()),
            static_cast<long>(TRICKY.size()));
  EXPECT_EQ(ReadMaster(TRICKY.size()), TRICKY) << "no echo, no CR LF, nothing held";
  EXPECT_TRUE(serial_->Carrier());
  EXPECT_TRUE(serial_->ClearToSend()) << "a pty has no CTS line";
}

TEST_F(SerialTest, InputWaitingBeforeTheOpenIsKept) {
  // Held by the kernel while the slave was still in its default cooked mode.
  support::WriteAll(pty_.Master, "AB");
  Open();
  EXPECT_EQ(ReadSerial(2), "AB");
}

TEST_F(SerialTest, TheCallerHangingUpIsSeenByReadCarrierAndWait) {
  Open();
  support::WriteAll(pty_.Master, "x");
  ASSERT_EQ(ReadSerial(1), "x");
  EXPECT_TRUE(serial_->Carrier());
  close(pty_.Master);
  pty_.Master = -1;
  EXPECT_FALSE(serial_->Carrier());
  EXPECT_TRUE(support::WaitOn(serial_->PollFd(), WAIT_IN, 5000) & WAIT_HUP);
  std::uint8_t buf[16];
  EXPECT_EQ(serial_->Read(buf, sizeof buf), -1);
  EXPECT_EQ(serial_->Write(buf, 1), -1);
}

TEST_F(SerialTest, AFullKernelBufferTakesNothingInsteadOfBlocking) {
  Open();
  std::string block(4096, 'z');
  long taken = 1, total = 0;
  // The kernel holds some tens of KB; a blocking write would hang here, not fail.
  for (int i = 0; i < 1000 && taken > 0; ++i) {
    taken = serial_->Write(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
    if (taken > 0) total += taken;
  }
  EXPECT_EQ(taken, 0);
  EXPECT_GT(total, 0);
  // No check that the line is unwritable now: the pty moves bytes on in the background, so room
  // can come back at any moment.
  // The caller reads; the line takes bytes again.
  ReadMaster(static_cast<std::size_t>(total), 5000);
  EXPECT_TRUE(support::WaitOn(serial_->PollFd(), WAIT_OUT, 5000) & WAIT_OUT);
  EXPECT_GT(serial_->Write(reinterpret_cast<const std::uint8_t*>("k"), 1), 0);
}

TEST_F(SerialTest, LineFormatAndAnyRateAreAccepted) {
  Open();
  serial_->SetSpeed(14400);  // no Bxxxx constant exists for this rate
  serial_->SetLine(7, 1, 2);
  termios t{};
  int fd = open(pty_.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  close(fd);
  // A pty forces 8 bits without parity whatever is asked; the stop bits show the line was set.
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_cflag & HUPCL) << "closing must keep DTR for the BBS";
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL));
  serial_->SetLine(8, 0, 1);
  support::WriteAll(pty_.Master, TRICKY);
  EXPECT_EQ(ReadSerial(TRICKY.size()), TRICKY);
}

TEST_F(SerialTest, CloseEndsTheDevice) {
  Open();
  serial_->Close();
  std::uint8_t b = 0;
  EXPECT_EQ(serial_->Read(&b, 1), -1);
  EXPECT_EQ(serial_->PollFd(), -1);
  EXPECT_FALSE(serial_->Carrier());
}

TEST(SerialOpenErrors, NameThePortThePathAndTheReason) {
  support::TempTree tree;
  std::string file = tree.Write("not-a-tty", "");
  struct {
    const char* Path;
    std::string Error;
  } cases[] = {
      {"/nonexistent/ttyX", "COM3 (/nonexistent/ttyX): No such file or directory"},
      {file.c_str(), "COM3 (" + file + "): Inappropriate ioctl for device"},
  };
  for (const auto& c : cases) {
    setenv("GLIMBAR_COM3", c.Path, 1);
    std::string error;
    EXPECT_EQ(SerialOpen(3, &error), nullptr);
    EXPECT_EQ(error, c.Error);
  }
  unsetenv("GLIMBAR_COM3");
}

}  // namespace
