// The caller's line on inherited descriptors, or on a connection the door makes.
#include "platform/line.h"
#include "platform/telnet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/descriptor_line.h"
#include "platform/serial_modes.h"
#include "platform/wait.h"

namespace platform {
namespace {

// Inherited descriptors as the caller's line. Standard descriptors are never closed here: they
// belong to whoever started the door, and closing them would let a later open take their numbers.
class AdoptedLine : public detail::DescriptorLine {
 public:
  AdoptedLine(int in, int out, bool tty, bool modemLines, const termios* saved, int inFlags, int outFlags)
      : DescriptorLine(in, out, tty, modemLines), inFlags_(inFlags), outFlags_(outFlags) {
    if (saved) {
      saved_ = *saved;
      restore_ = true;
    }
  }
  ~AdoptedLine() override { Close(); }

  // The speed is the BBS's business on a line it handed over.
  void SetSpeed(std::int32_t) override {}
  void SetLine(int, int, int) override {}

  void Close() override {
    if (in_ < 0) return;
    if (restore_) tcsetattr(in_, TCSANOW, &saved_);
    restore_ = false;
    // The open file is shared with whoever handed it over: it gets its blocking mode back.
    if (inFlags_ >= 0) fcntl(in_, F_SETFL, inFlags_);
    if (outFlags_ >= 0 && out_ != in_) fcntl(out_, F_SETFL, outFlags_);
    for (int fd : {in_, out_}) {
      if (fd > 2) ::close(fd);
      if (in_ == out_) break;
    }
    in_ = out_ = -1;
  }

 private:
  bool restore_ = false;
  termios saved_{};
  int inFlags_, outFlags_;  // the file status flags as handed over, -1 unknown
};

std::string Describe(int fd, const char* why) { return "descriptor " + std::to_string(fd) + " " + why; }

}  // namespace

bool DescriptorIsSocket(int fd) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

std::unique_ptr<SerialDevice> LineAdopt(int inFd, int outFd, bool telnet, std::string* error) {
  auto fail = [&](std::string text) -> std::unique_ptr<SerialDevice> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  bool tty = false;
  for (int fd : {inFd, outFd}) {
    struct stat st {};
    // Nothing handed over through exec has close-on-exec set: a descriptor that has it is one the
    // door opened itself (its signal pipe, the sysop's terminal), never the caller's line.
    int fdFlags = fd < 0 ? -1 : fcntl(fd, F_GETFD);
    if (fdFlags < 0 || (fdFlags & FD_CLOEXEC) || fstat(fd, &st) != 0)
      return fail(Describe(fd, "is not open"));
    bool isTty = isatty(fd) != 0;
    if (!S_ISSOCK(st.st_mode) && !isTty) return fail(Describe(fd, "is neither a socket nor a terminal"));
    if (fd == inFd) tty = isTty;
  }
  // The terminal's modes first: a line that refuses them is left exactly as it was handed over.
  termios saved{};
  bool restore = false, modemLines = false;
  if (tty) {
    if (tcgetattr(inFd, &saved) != 0) return fail(Describe(inFd, strerror(errno)));
    termios t = saved;
    detail::SerialRawModes(t);
    // TCSANOW: what the caller typed before the door started is kept.
    if (tcsetattr(inFd, TCSANOW, &t) != 0) return fail(Describe(inFd, strerror(errno)));
    restore = true;
    int bits = 0;
    modemLines = ioctl(inFd, TIOCMGET, &bits) == 0;
  }
  // The door must never block on the line; the flag is on the open file, which the BBS shares,
  // but a BBS that hands a line over does not read it while the door runs; Close puts it back.
  // Both are read before either is set: standard input and output may share one open file.
  int inFlags = fcntl(inFd, F_GETFL), outFlags = fcntl(outFd, F_GETFL);
  for (int fd : {inFd, outFd}) {
    int fl = fd == inFd ? inFlags : outFlags;
    if (fl >= 0 && !(fl & O_NONBLOCK)) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  std::unique_ptr<SerialDevice> line = std::make_unique<AdoptedLine>(
      inFd, outFd, tty, modemLines, restore ? &saved : nullptr, inFlags, outFlags);
  if (telnet) return TelnetOver(std::move(line));
  return line;
}

namespace {

// A host that takes no connection at all is given this long: one listening on loopback answers
// at once, so this only keeps a wrong address from holding the start for minutes.
constexpr int CONNECT_TIMEOUT_MS = 10000;

// HOST:PORT as a socket address. Names are not looked up: the door is linked statically, where
// the C library's resolver cannot be relied on, and a host that connects back is on this machine.
bool ParseHostPort(const std::string& hostPort, sockaddr_storage& addr, socklen_t& len, std::string& why) {
  std::size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    why = "not HOST:PORT";
    return false;
  }
  std::string host = hostPort.substr(0, colon), portText = hostPort.substr(colon + 1);
  long port = 0;
  for (char c : portText) {
    if (c < '0' || c > '9' || port > 65535) {
      port = -1;
      break;
    }
    port = port * 10 + (c - '0');
  }
  if (portText.empty() || port < 1 || port > 65535) {
    why = "the port is not a number from 1 to 65535";
    return false;
  }
  addr = sockaddr_storage{};
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(static_cast<std::uint16_t>(port));
    len = sizeof *a6;
    if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a6->sin6_addr) == 1) return true;
  } else {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<std::uint16_t>(port));
    len = sizeof *a4;
    if (host == "localhost") host = "127.0.0.1";
    if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) == 1) return true;
  }
  why = "the host is not an IPv4 address, an IPv6 address in brackets or localhost";
  return false;
}

long long MonotonicNowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// What the one wait found on the connecting socket.
int NoteReady(int, unsigned ready, void* data) {
  *static_cast<unsigned*>(data) |= ready;
  return 1;
}

enum class Connected { Yes, TimedOut, Signalled };

// The connection's answer, in the program's one wait, so that a termination signal ends it at once.
Connected WaitConnected(int fd, int ms) {
  const long long end = MonotonicNowMs() + ms;
  unsigned ready = 0;
  int id = WaitAddSource(fd, WAIT_OUT, NoteReady, &ready);
  Connected result = Connected::TimedOut;
  for (;;) {
    long long left = end - MonotonicNowMs();
    if (left <= 0) break;
    WaitRound round;
    round.Keyboard = false;
    round.BeforeSleep = false;  // start-up: nothing of the call is shown before its line is there
    round.TimeoutMs = static_cast<int>(left);
    WaitResult r = WaitRun(round);
    if (r.Events & WAIT_SIGNAL) {
      result = Connected::Signalled;
      break;
    }
    if (ready != 0) {
      result = Connected::Yes;
      break;
    }
  }
  WaitRemoveSource(id);
  return result;
}

// Whether the peer has already let go of fd, without waiting.
bool PeerGone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

}  // namespace

std::unique_ptr<SerialDevice> LineConnect(const std::string& hostPort, bool telnet, std::string* error,
                                          bool* malformed) {
  auto fail = [&](std::string text) -> std::unique_ptr<SerialDevice> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  sockaddr_storage addr{};
  socklen_t len = 0;
  std::string why;
  bool bad = !ParseHostPort(hostPort, addr, len, why);
  if (malformed) *malformed = bad;
  if (bad) return fail(why);
  int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(strerror(errno));
  auto failClosing = [&](std::string text) {
    ::close(fd);
    return fail(std::move(text));
  };
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    if (errno != EINPROGRESS) return failClosing(strerror(errno));
    Connected c = WaitConnected(fd, CONNECT_TIMEOUT_MS);
    if (c == Connected::Signalled) return failClosing("a signal ended the wait");
    if (c == Connected::TimedOut)
      return failClosing("no answer within " + std::to_string(CONNECT_TIMEOUT_MS / 1000) + " seconds");
    int soError = 0;
    socklen_t soLen = sizeof soError;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soLen) != 0) soError = errno;
    if (soError != 0) return failClosing(strerror(soError));
  }
  // A host that has already let go of the connection has no caller to give.
  if (PeerGone(fd)) return failClosing("the host closed the connection");
  std::unique_ptr<SerialDevice> line = std::make_unique<AdoptedLine>(fd, fd, false, false, nullptr, -1, -1);
  if (telnet) return TelnetOver(std::move(line));
  return line;
}

}  // namespace platform
