// The demo's caller: a raw terminal for a door on a TCP bridge or a pseudo-terminal, showing the
// door's code page 437 bytes on today's UTF-8 terminal the way a BBS terminal program would.
//
//   democaller HOST:PORT     e.g. democaller 127.0.0.1:2323
//   democaller DEVICE        e.g. democaller /tmp/glimbar-demo.XXXXXX/caller
//
// Keys go to the door unchanged; Ctrl-] hangs up. A door that speaks telnet (the demo's --remote)
// is answered as a telnet client in character mode would answer it, so its commands never show.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/terminal.h"

namespace {

constexpr unsigned char HANG_UP = 0x1D;  // Ctrl-]

struct termios SavedModes;
bool ModesSaved = false;

void RestoreTerminal() {
  if (ModesSaved) tcsetattr(STDIN_FILENO, TCSANOW, &SavedModes);
  ModesSaved = false;
}

int Connect(const std::string& where) {
  std::size_t colon = where.rfind(':');
  if (colon != std::string::npos && where.find('/') == std::string::npos) {
    struct addrinfo hints {
    }, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    std::string host = where.substr(0, colon), port = where.substr(colon + 1);
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
      std::fprintf(stderr, "democaller: %s: %s\n", where.c_str(), gai_strerror(rc));
      return -1;
    }
    int fd = -1;
    for (auto* a = found; a && fd < 0; a = a->ai_next) {
      fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
        close(fd);
        fd = -1;
      }
    }
    freeaddrinfo(found);
    if (fd < 0)
      std::fprintf(stderr, "democaller: cannot connect to %s: %s\n", where.c_str(), std::strerror(errno));
    return fd;
  }
  int fd = open(where.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "democaller: %s: %s\n", where.c_str(), std::strerror(errno));
    return -1;
  }
  struct termios t {};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

// A clear as a BBS terminal does it: a form feed clears the screen, and either clear homes the
// cursor (an xterm-like terminal does neither on a form feed and leaves the cursor on ESC[2J).
constexpr char CLEAR[] = "\x1b[2J";
constexpr char CLEAR_AND_HOME[] = "\x1b[2J\x1b[H";

void Glyph(std::string& out, unsigned char c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  out += platform::Cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1));
}

// Control bytes and ASCII pass as they are (they drive the terminal), but for the clears above;
// the upper half becomes the code page's glyphs. A clear split over two reads is still seen.
std::string Shown(const char* p, std::size_t n) {
  static std::string pending;  // the start of a clear, held until it is complete or is not one
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == 0x0c && pending.empty()) {
      out += CLEAR_AND_HOME;
      continue;
    }
    if (!pending.empty() || c == 0x1b) {
      pending += static_cast<char>(c);
      if (std::string_view(CLEAR).substr(0, pending.size()) == pending) {
        if (pending.size() == sizeof CLEAR - 1) {
          out += CLEAR_AND_HOME;
          pending.clear();
        }
        continue;
      }
      // Not a clear after all: what was held goes out as it came, and this byte starts afresh.
      pending.pop_back();
      out += pending;
      pending.clear();
      if (c == 0x1b) {
        pending += static_cast<char>(c);
        continue;
      }
    }
    Glyph(out, c);
  }
  return out;
}

// The telnet side of the line, once the door has sent a command: its commands are taken out of
// what is shown and answered (the door's echo, go-ahead suppression and 8-bit binary accepted,
// every option asked of us refused but binary), and keys are sent as a telnet client sends them.
struct Telnet {
  enum State { DATA, IAC, OPTION, SB, SB_IAC } At = DATA;
  unsigned char Verb = 0;
  bool Spoken = false;
};
Telnet Tn;

constexpr unsigned char T_IAC = 255, T_DO = 253, T_WONT = 252, T_WILL = 251, T_SB = 250, T_SE = 240,
                        T_BINARY = 0;

// The data in what the door sent; the answers to its commands go to *reply.
std::string TelnetData(const char* p, std::size_t n, std::string* reply) {
  std::string data;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    switch (Tn.At) {
      case Telnet::DATA:
        if (c == T_IAC)
          Tn.At = Telnet::IAC;
        else
          data += static_cast<char>(c);
        break;
      case Telnet::IAC:
        Tn.Spoken = true;
        if (c == T_IAC) {
          data += static_cast<char>(c);
          Tn.At = Telnet::DATA;
        } else if (c >= T_WILL) {
          Tn.Verb = c;
          Tn.At = Telnet::OPTION;
        } else {
          Tn.At = c == T_SB ? Telnet::SB : Telnet::DATA;
        }
        break;
      case Telnet::OPTION: {
        unsigned char answer = 0;
        if (Tn.Verb == T_WILL) answer = T_DO;
        if (Tn.Verb == T_DO) answer = c == T_BINARY ? T_WILL : T_WONT;
        if (answer) *reply += {static_cast<char>(T_IAC), static_cast<char>(answer), static_cast<char>(c)};
        Tn.At = Telnet::DATA;
        break;
      }
      case Telnet::SB:
        if (c == T_IAC) Tn.At = Telnet::SB_IAC;
        break;
      case Telnet::SB_IAC:
        Tn.At = c == T_SE ? Telnet::DATA : Telnet::SB;
        break;
    }
  }
  return data;
}

// Keys as a telnet client sends them: 0xFF doubled, ENTER as CR NUL.
std::string TelnetKeys(const char* p, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += p[i];
    if (static_cast<unsigned char>(p[i]) == T_IAC) out += p[i];
    if (p[i] == '\r') out += '\0';
  }
  return out;
}

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: democaller HOST:PORT | DEVICE   (Ctrl-] hangs up)\n");
    return 2;
  }
  int line = Connect(argv[1]);
  if (line < 0) return 1;
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &SavedModes) == 0) {
    ModesSaved = true;
    struct termios raw = SavedModes;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char buf[4096];
  for (;;) {
    struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {line, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[0].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0 || std::memchr(buf, HANG_UP, static_cast<std::size_t>(n))) break;
      std::string keys = Tn.Spoken ? TelnetKeys(buf, static_cast<std::size_t>(n))
                                   : std::string(buf, static_cast<std::size_t>(n));
      if (!WriteAll(line, keys.data(), keys.size())) break;
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(line, buf, sizeof buf);
      if (n <= 0) break;  // the door ended the call
      std::string reply;
      std::string data = TelnetData(buf, static_cast<std::size_t>(n), &reply);
      if (!reply.empty() && !WriteAll(line, reply.data(), reply.size())) break;
      std::string shown = Shown(data.data(), data.size());
      if (!WriteAll(STDOUT_FILENO, shown.data(), shown.size())) break;
    }
  }
  close(line);
  RestoreTerminal();
  std::printf("\r\n[democaller: the line is closed]\r\n");
  return 0;
}
