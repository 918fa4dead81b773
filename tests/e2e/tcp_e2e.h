// What the end-to-end tests of callers on TCP share: free ports and connections on 127.0.0.1 only,
// and the programs the tests need.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

#include "e2e/glimbar_e2e.h"

namespace e2e {

inline int DownFromFirst() { return support::demo::Layout().Buttons.at(0).Down; }

inline void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A free TCP port on 127.0.0.1 (the kernel's choice; the short race with another program taking
// it first is acceptable in a test).
inline int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// A connection to 127.0.0.1:port once something listens there; -1 at the deadline.
inline int ConnectWhenListening(int port, int timeoutMs) {
  long long end = NowMs() + timeoutMs;
  while (NowMs() < end) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      NonBlocking(s);
      return s;
    }
    close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// The host a door connects back to: a socket listening on 127.0.0.1.
struct Listener {
  int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int Port = 0;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(Fd, 1) == 0 &&
        getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      Port = ntohs(a.sin_port);
  }
  ~Listener() { close(Fd); }
  // The door's connection once it has come; -1 at the deadline.
  int Accept(int timeoutMs) {
    struct pollfd p {
      Fd, POLLIN, 0
    };
    if (poll(&p, 1, timeoutMs) != 1) return -1;
    return accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }
};

// True once something listens on 127.0.0.1:port (read from /proc/net/tcp, so the listener's one
// connection is not taken by the look).
inline bool Listening(int port, int timeoutMs) {
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X 00000000:0000 0A", port);
  long long end = NowMs() + timeoutMs;
  while (NowMs() < end) {
    int fd = open("/proc/net/tcp", O_RDONLY | O_CLOEXEC);
    std::string table;
    char buf[4096];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) table.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0) close(fd);
    if (table.find(want) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// On PATH, or where Debian puts the programs of system services (/usr/sbin), which a user's PATH
// often lacks.
inline bool Have(const char* program) {
  int rc = -1;
  RunProgram({"sh", "-c", std::string("command -v ") + program}, &rc);
  const std::string name = program;
  return rc == 0 || access(("/usr/sbin/" + name).c_str(), X_OK) == 0 ||
         access(("/sbin/" + name).c_str(), X_OK) == 0;
}

// Reads until the other end closes the connection, the caller's terminal answering the door's
// questions meanwhile when it is given; false at the deadline.
inline bool ReadToClose(int fd, std::string& acc, int timeoutMs, const support::Answers* answers = nullptr) {
  std::optional<support::AnsweringTerminal> terminal;
  if (answers) terminal.emplace(*answers, acc.size());
  long long end = NowMs() + timeoutMs;
  while (NowMs() < end) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      acc.append(buf, static_cast<std::size_t>(n));
      if (terminal) support::SendAnswer(fd, terminal->Reply(acc));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      return true;
    }
  }
  return false;
}

}  // namespace e2e
