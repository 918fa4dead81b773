#include "platform/log.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/codepage.h"

namespace platform {

namespace {

int LogFd = -1;

struct BeforeMessageRecord {
  void (*Run)() = nullptr;
  bool Running = false;
};
BeforeMessageRecord Before;

void CloseLog() {
  if (LogFd >= 0) ::close(LogFd);
  LogFd = -1;
}

}  // namespace

void SetBeforeMessage(void (*before)()) { Before.Run = before; }

void BeforeMessage() {
  if (!Before.Run || Before.Running) return;
  Before.Running = true;
  Before.Run();
  Before.Running = false;
}

bool LogOpen(const std::string& path, std::string* error) {
  CloseLog();
  // O_APPEND: the nodes of one BBS may share the file, and each line goes in whole with one write.
  // O_NONBLOCK: a FIFO with no reader would hold the call in open(), and any other kind of file
  // could hold it at a write; the log is a regular file or none.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) {
    // A FIFO that no one reads.
    if (error) *error = errno == ENXIO ? "not a regular file" : strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = "not a regular file";
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  LogFd = fd;
  return true;
}

void LogWrite(std::string_view message) {
  BeforeMessage();
  if (LogFd < 0) return;
  std::string text;
  for (char c : message)
    if (static_cast<unsigned char>(c) >= 0x20) text += c;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d glimbar[%ld]: ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(getpid()));
  std::string line = stamp + ToUtf8(text, CurrentCodePage()) + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t w = ::write(LogFd, line.data() + done, line.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a full disk loses the line, never the call
    done += static_cast<std::size_t>(w);
  }
}

void LogReset() {
  CloseLog();
  Before = BeforeMessageRecord{};
}

}  // namespace platform
