// Telnet on the caller's line and lines handed over by a BBS: what reaches the door as keys, what
// goes on the wire, and which descriptors are refused.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/line.h"
#include "platform/telnet.h"
#include "support/fakes.h"
#include "support/pty.h"

namespace {

const std::string IAC = "\xff";
const std::string WILL = "\xfb", WONT = "\xfc", DO = "\xfd", DONT = "\xfe", SB = "\xfa", SE = "\xf0";

// zlib's form of 4096 times "A", ended.
const std::string ZLIB_4096_A(
    "\x78\xda\xed\xc1\x01\x0d\x00\x00\x00\xc2\xa0\x6c\xef\x5f\xca\x1e\x0e\x28\x00\x00\x00\xe0\xdd\x00\xff\xad"
    "\x10\x3d",
    28);

// The same bytes as telnet data: the CR NUL is one CR, IAC 0xAD a command.
const std::string ZLIB_PLAIN(
    "\x78\xda\xed\xc1\x01\x0d\x00\x00\xc2\xa0\x6c\xef\x5f\xca\x1e\x0e\x28\x00\x00\x00\xe0\xdd\x00"
    "\x10\x3d",
    25);

std::string Repeat(const std::string& s, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += s;
  return out;
}

// One piece a byte, as a peer that sends one byte per TCP segment.
std::vector<std::string> Bytes(const std::string& s) {
  std::vector<std::string> out;
  for (char c : s) out.emplace_back(1, c);
  return out;
}

std::string Received(const std::vector<std::string>& pieces) {
  platform::TelnetFilter f;
  f.Start();
  f.TakeControl();
  std::string data;
  for (const std::string& p : pieces)
    f.Receive(reinterpret_cast<const std::uint8_t*>(p.data()), p.size(), data);
  return data;
}

TEST(TelnetFilter, StartAsksForCharacterModeAndItsOwnEcho) {
  platform::TelnetFilter f;
  f.Start();
  std::string control = f.TakeControl();
  EXPECT_NE(control.find(IAC + WILL + "\x01"), std::string::npos);  // ECHO
  EXPECT_NE(control.find(IAC + WILL + "\x03"), std::string::npos);  // SGA
  EXPECT_EQ(f.TakeControl(), "");
}

// Only the caller's data comes through: no byte of negotiation or subnegotiation, wherever the
// reads cut them; every form of ENTER is one CR.
TEST(TelnetFilter, OnlyTheCallersDataIsKeys) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string data;
  } const cases[] = {
      {"WillOptionSpace", {IAC + WILL + " "}, ""},
      {"DontC", {IAC + DONT + "C", "x"}, "x"},
      {"TerminalTypeReply",
       {IAC + WILL + "\x18", IAC + SB + "\x18" + std::string(1, '\0') + "ANSI" + IAC + SE},
       ""},
      {"WindowSize", {IAC + SB + "\x1f" + std::string("\0\x50\0\x19", 4) + IAC + SE + "B"}, "B"},
      {"SplitEverywhere",
       {"\x1b", "[", IAC, WILL, "\x1f", "A", IAC, SB, "\x18", std::string(1, '\0'), "VT", IAC, SE},
       "\x1b[A"},
      {"DoubledFfIsOneFf",
       {IAC + IAC, "a" + IAC, IAC},
       "\xff"
       "a\xff"},
      {"CrNul",
       {std::string("1\r\0"
                    "2",
                    4)},
       "1\r2"},
      {"CrLf", {"1\r\n2"}, "1\r2"},
      {"CrThenLfInTheNextRead", {"1\r", "\n2"}, "1\r2"},
      {"LoneLf", {"1\n2\n"}, "1\r2\r"},
      {"TwoEnters", {"\r\n\r\n"}, "\r\r"},
      {"CommandsCarryNoKey", {IAC + "\xf1" + "x" + IAC + "\xf6" + "y"}, "xy"},  // NOP, AYT
      // A subnegotiation is dropped up to its IAC SE however long it is: past what the library
      // keeps of one, its bytes are no data either.
      {"SubnegotiationPastTheLibrarysBuffer",
       {IAC + SB + "\x1f" + std::string(16385, 'x') + "\rx" + IAC + SE + "y"},
       "y"},
      {"LongSubnegotiationOfEscapedFf",
       {IAC + SB + "\x18", Repeat(IAC + IAC, 20000), "\r" + IAC, SE, "z"},
       "z"},
      // Compression the door never agreed to is refused before the library starts inflating: 28
      // bytes never become 4096 keys, and what follows is read as the plain telnet it is.
      {"CompressionNobodyAskedFor",
       {"x" + IAC + SB + "\x56" + IAC + SE + ZLIB_4096_A, "y"},
       "x" + ZLIB_PLAIN + "y"},
      {"CompressionStartThenBadDataByteByByte",
       Bytes(IAC + SB + "\x56" + IAC + SE + "c" + IAC + SB + "\x18\r" + IAC + SE), "c"},
      // IAC and a command inside a subnegotiation breaks it off: it is dropped, the command taken.
      {"SubnegotiationBrokenOffByACommand", {IAC + SB + "\x18" + "AB" + IAC + "\xf1" + "z"}, "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Received(c.pieces), c.data);
  }
}

TEST(TelnetFilter, OutgoingFfIsDoubledAndNothingElseChanges) {
  platform::TelnetFilter f;
  std::string wire;
  std::string door = "\xdb\xff\r\n\x1b[0m\xff";
  f.Send(reinterpret_cast<const std::uint8_t*>(door.data()), door.size(), wire);
  EXPECT_EQ(wire, "\xdb\xff\xff\r\n\x1b[0m\xff\xff");
}

TEST(TelnetFilter, ReportsTheClientsTerminal) {
  platform::TelnetFilter f;
  f.Start();
  f.TakeControl();
  std::string data;
  std::string in = IAC + WILL + "\x18" + IAC + SB + "\x18" + std::string(1, '\0') + "ANSI" + IAC + SE + IAC +
                   SB + "\x1f" + std::string("\0\x84\0\x2b", 4) + IAC + SE;
  f.Receive(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), data);
  EXPECT_EQ(data, "");
  EXPECT_EQ(f.TerminalType(), "ANSI");
  EXPECT_EQ(f.Columns(), 132);
  EXPECT_EQ(f.Rows(), 43);
  // The WILL TTYPE was answered with the request for it.
  EXPECT_NE(f.TakeControl().find(IAC + SB + "\x18\x01" + IAC + SE), std::string::npos);
  EXPECT_FALSE(f.TerminalTypeRefused());
}

// A client that will not give its terminal type settles the question: nothing is left to wait for.
TEST(TelnetFilter, AClientRefusingTheTerminalTypeIsNoted) {
  platform::TelnetFilter f;
  f.Start();
  std::string data, in = IAC + "\xfc\x18" + "k";  // WONT TTYPE
  f.Receive(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), data);
  EXPECT_TRUE(f.TerminalTypeRefused());
  EXPECT_EQ(f.TerminalType(), "");
  EXPECT_EQ(data, "k");
}

// A terminal type too long to be one is not taken, and the one the client sends next is.
TEST(TelnetFilter, AnOversizedSubnegotiationIsDroppedWhole) {
  platform::TelnetFilter f;
  f.Start();
  std::string data;
  std::string in = IAC + SB + "\x18" + std::string(1, '\0') + std::string(20000, 'V') + IAC + SE + "a" + IAC +
                   SB + "\x18" + std::string(1, '\0') + "ANSI" + IAC + SE + "b";
  f.Receive(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), data);
  EXPECT_EQ(data, "ab");
  EXPECT_EQ(f.TerminalType(), "ANSI");
}

// The door's requests at the start of a call.
std::string Requests() {
  platform::TelnetFilter f;
  f.Start();
  return f.TakeControl();
}

// A line whose requests have gone out (with a first write of "x"), the wire emptied after them.
std::unique_ptr<platform::SerialDevice> StartedLine(support::FakeSerial& wire) {
  auto line = platform::TelnetOver(std::make_unique<support::BorrowedSerial>(wire));
  line->Write(reinterpret_cast<const std::uint8_t*>("x"), 1);
  wire.Sent.clear();
  return line;
}

// The requests wait for the door's first bytes and go out ahead of them in the same write, even
// when the client spoke first (its reply waits behind them); afterwards replies go out at once.
TEST(TelnetLine, TheRequestsLeadTheFirstWrite) {
  support::FakeSerial wire;
  auto line = platform::TelnetOver(std::make_unique<support::BorrowedSerial>(wire));
  EXPECT_EQ(wire.Writes, 0);
  wire.Incoming = IAC + DO + "\x05" + "k";  // an option the door refuses, and a key
  std::uint8_t buf[16];
  EXPECT_EQ(line->Read(buf, sizeof buf), 1);
  EXPECT_EQ(wire.Writes, 0);
  EXPECT_EQ(line->Write(reinterpret_cast<const std::uint8_t*>("\x1b[6n"), 4), 4);
  EXPECT_EQ(wire.Writes, 1);
  EXPECT_EQ(wire.Sent, Requests() + IAC + WONT + "\x05" + "\x1b[6n");
  wire.Sent.clear();
  wire.Incoming = IAC + WILL + "\x18";
  EXPECT_EQ(line->Read(buf, sizeof buf), 0);
  EXPECT_EQ(wire.Sent, IAC + SB + "\x18\x01" + IAC + SE);
}

// However little the kernel takes at a time, every byte arrives once, in order, 0xFF doubled;
// the door's bytes are counted as sent only once their whole wire form has gone.
TEST(TelnetLine, ShortWritesLoseAndRepeatNothing) {
  for (std::size_t max : {1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(max);
    support::FakeSerial wire;
    auto line = platform::TelnetOver(std::make_unique<support::BorrowedSerial>(wire));
    wire.MaxWrite = max;
    std::string door =
        "A\xff\xff"
        "B\xff";
    std::size_t at = 0;
    for (int guard = 0; at < door.size() && guard < 100; ++guard) {
      long n = line->Write(reinterpret_cast<const std::uint8_t*>(door.data()) + at, door.size() - at);
      ASSERT_GE(n, 0);
      at += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(at, door.size());
    EXPECT_EQ(wire.Sent, Requests() +
                             "A\xff\xff\xff\xff"
                             "B\xff\xff");
  }
}

// A queue dropped after the first half of a doubled 0xFF went out (the program's end) starts with
// another byte: the 0xFF is finished first, and none of the new bytes is taken for its second half.
TEST(TelnetLine, AHalfSentIacIsFinishedWhenTheQueueIsDropped) {
  support::FakeSerial wire;
  auto line = StartedLine(wire);
  wire.MaxWrite = 1;
  EXPECT_EQ(line->Write(reinterpret_cast<const std::uint8_t*>("\xff"), 1), 0);
  wire.MaxWrite = 64;
  EXPECT_EQ(line->Write(reinterpret_cast<const std::uint8_t*>("AB"), 2), 2);
  EXPECT_EQ(wire.Sent,
            "\xff\xff"
            "AB");
}

TEST(TelnetLine, RepliesGoOutAheadOfTheNextDataInOneWrite) {
  support::FakeSerial wire;
  auto line = StartedLine(wire);
  wire.MaxWrite = 0;  // the kernel is full: the reply waits
  wire.Incoming = IAC + WILL + "\x18" + "k";
  std::uint8_t buf[16];
  EXPECT_EQ(line->Read(buf, sizeof buf), 1);
  EXPECT_EQ(buf[0], 'k');
  wire.Sent.clear();
  wire.MaxWrite = 1 << 20;
  long writesBefore = wire.Writes;
  EXPECT_EQ(line->Write(reinterpret_cast<const std::uint8_t*>("paint"), 5), 5);
  EXPECT_EQ(wire.Writes - writesBefore, 1);
  EXPECT_EQ(wire.Sent, IAC + SB + "\x18\x01" + IAC + SE + "paint");
}

// A reply to the client's negotiation that comes while only the first half of a doubled 0xFF
// has gone out waits until the second half has: nothing comes between the two.
TEST(TelnetLine, AReplyNeverSplitsADoubledFf) {
  support::FakeSerial wire;
  auto line = StartedLine(wire);
  wire.MaxWrite = 1;
  const auto* ff = reinterpret_cast<const std::uint8_t*>(
      "\xff"
      "x");
  EXPECT_EQ(line->Write(ff, 2), 0);  // only the first half went
  EXPECT_EQ(wire.Sent, IAC);
  wire.Incoming = IAC + DO + "\x05";  // an option the door refuses
  std::uint8_t buf[16];
  EXPECT_EQ(line->Read(buf, sizeof buf), 0);
  wire.MaxWrite = 1 << 20;
  EXPECT_EQ(line->Write(ff, 2), 2);
  EXPECT_EQ(wire.Sent, IAC + IAC + IAC + WONT + "\x05" + "x");
}

// A peer that floods negotiation and reads nothing cannot make the door hold its replies without
// end; the door's own data still goes out whole after what is held.
TEST(TelnetLine, RepliesToAPeerThatReadsNothingAreBounded) {
  support::FakeSerial wire;
  auto line = StartedLine(wire);
  wire.MaxWrite = 0;
  std::string flood;
  for (int i = 0; i < 100000; ++i) flood += IAC + DO + "\x05";  // 300 KB, a reply each
  wire.Incoming = flood;
  std::uint8_t buf[1024];
  for (int guard = 0; !wire.Incoming.empty() && guard < 1000; ++guard)
    ASSERT_EQ(line->Read(buf, sizeof buf), 0);
  EXPECT_TRUE(wire.Incoming.empty());
  wire.MaxWrite = 1 << 20;
  EXPECT_EQ(line->Write(reinterpret_cast<const std::uint8_t*>("x"), 1), 1);
  EXPECT_LE(wire.Sent.size(), 64u * 1024 + 1);
  EXPECT_EQ(wire.Sent.substr(0, 3), IAC + WONT + "\x05");
  EXPECT_EQ(wire.Sent.back(), 'x');
}

TEST(TelnetLine, AGoneLineIsGone) {
  support::FakeSerial wire;
  auto line = platform::TelnetOver(std::make_unique<support::BorrowedSerial>(wire));
  wire.Gone = true;
  std::uint8_t buf[4];
  EXPECT_EQ(line->Read(buf, sizeof buf), -1);
  EXPECT_EQ(line->Write(buf, 1), -1);
  EXPECT_FALSE(line->Carrier());
}

// A handed-over descriptor is used only when it is open and is a socket or a terminal.
TEST(LineAdopt, RefusesWhatIsNoLine) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int closed = dup(p[0]);
  close(closed);
  std::string error;
  EXPECT_EQ(platform::LineAdopt(closed, closed, false, &error), nullptr);
  EXPECT_NE(error.find("not open"), std::string::npos) << error;
  EXPECT_EQ(platform::LineAdopt(p[0], p[0], false, &error), nullptr);
  EXPECT_NE(error.find("neither a socket nor a terminal"), std::string::npos) << error;
  EXPECT_EQ(platform::LineAdopt(-1, -1, false, &error), nullptr);
  close(p[0]);
  close(p[1]);
  // A socket the door opened itself (close-on-exec set) was not handed over, whatever number a
  // drop file names.
  int own[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, own), 0);
  EXPECT_EQ(platform::LineAdopt(own[0], own[0], false, &error), nullptr);
  EXPECT_NE(error.find("descriptor " + std::to_string(own[0]) + " is not open"), std::string::npos) << error;
  EXPECT_GE(fcntl(own[0], F_GETFD), 0) << "a refused descriptor is left alone";
  close(own[0]);
  close(own[1]);
}

TEST(LineAdopt, SocketCarriesBytesAndNoticesTheHangUp) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_TRUE(platform::DescriptorIsSocket(sv[0]));
  std::string error;
  auto line = platform::LineAdopt(sv[0], sv[0], false, &error);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_TRUE(line->Carrier());
  EXPECT_EQ(line->Write(reinterpret_cast<const std::uint8_t*>("hi"), 2), 2);
  char got[4] = {};
  EXPECT_EQ(read(sv[1], got, sizeof got), 2);
  EXPECT_EQ(std::string(got, 2), "hi");
  ASSERT_EQ(write(sv[1], "k", 1), 1);
  std::uint8_t buf[4];
  EXPECT_EQ(line->Read(buf, sizeof buf), 1);
  EXPECT_EQ(line->Read(buf, sizeof buf), 0);  // nothing yet, never blocking
  close(sv[1]);
  EXPECT_FALSE(line->Carrier());
  EXPECT_EQ(line->Read(buf, sizeof buf), -1);
  line->Close();
  EXPECT_LT(fcntl(sv[0], F_GETFD), 0) << "a handed-over descriptor above 2 is the door's to close";
}

// A TCP socket whose peer reads nothing takes the door's writes until both kernels are full;
// what the peer has not taken is what the line says is unsent, and none once the peer has read.
TEST(LineAdopt, ASocketTellsWhatItsPeerHasNotTaken) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  int door = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(door, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(caller, 0);
  close(listener);
  std::string error;
  auto line = platform::LineAdopt(door, door, false, &error);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_EQ(line->Unsent(), 0);
  const std::string chunk(65536, 'p');
  long total = 0;
  for (long n; (n = line->Write(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size())) > 0;)
    total += n;
  EXPECT_GT(line->Unsent(), 0);
  char buf[65536];
  for (long got = 0; got < total;) {
    pollfd p{caller, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    ssize_t r = read(caller, buf, sizeof buf);
    ASSERT_GT(r, 0);
    got += r;
  }
  // The last acknowledgements are on their way on loopback.
  for (int i = 0; i < 500 && line->Unsent() != 0; ++i) poll(nullptr, 0, 10);
  EXPECT_EQ(line->Unsent(), 0);
  line->Close();
  close(caller);
}

TEST(LineAdopt, TerminalIsSetRawAndPutBack) {
  support::Pty pty = support::OpenPty();
  int fd = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  struct termios before {};
  ASSERT_EQ(tcgetattr(fd, &before), 0);
  int keep = dup(fd);
  std::string error;
  auto line = platform::LineAdopt(fd, fd, false, &error);
  ASSERT_NE(line, nullptr) << error;
  struct termios during {};
  ASSERT_EQ(tcgetattr(keep, &during), 0);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
  EXPECT_TRUE(fcntl(keep, F_GETFL) & O_NONBLOCK);
  line->Close();
  struct termios after {};
  ASSERT_EQ(tcgetattr(keep, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_FALSE(fcntl(keep, F_GETFL) & O_NONBLOCK) << "the BBS's blocking mode was not put back";
  close(keep);
  close(pty.Master);
}

}  // namespace
