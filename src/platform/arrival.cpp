// The arrival watch: one inotify descriptor and one watch on a directory, registered with the wait
// as a background source (it never is the reason a wait blocks, and never ends one: what it saw
// waits for the owner's next look).
#include "platform/arrival.h"

#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/files.h"
#include "platform/wait.h"

namespace platform {

namespace {

const char* forcedWhy = nullptr;

// File systems that other machines write to: a change made there by another machine raises no
// event here, so a watch would miss the very messages other nodes leave.
struct RemoteFs {
  long Magic;
  const char* Name;
};
constexpr RemoteFs REMOTE_FILE_SYSTEMS[] = {
    {0x6969, "nfs"},
    {0x517B, "smb"},
    {0xFF534D42, "cifs"},
    {0xFE534D42, "smb2"},
    {0x73757245, "coda"},
    {0x5346414F, "afs"},
    {0x6B414653, "afs"},
    {0x00C36400, "ceph"},
    {0x01021997, "9p"},
    {0x7461636F, "ocfs2"},
    {0x01161970, "gfs2"},
    {0x0BD00BD0, "lustre"},
    {0x47504653, "gpfs"},
    {0x564C, "ncp"},
    {0xAAD7AAEA, "panfs"},
    // FUSE may be local, but sshfs and its kind are not, and nothing here tells them apart.
    {0x65735546, "fuse"},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void ArrivalWatch::ForceUnavailable(const char* why) { forcedWhy = why; }

bool ArrivalWatch::Start(std::string_view dosPath) {
  Stop();
  arrived_ = true;
  // Only the directory is looked up: the file is normally not there, and finding that out costs a
  // listing the first look makes anyway.
  const std::size_t cut = dosPath.find_last_of("\\/");
  name_ = std::string(cut == std::string_view::npos ? dosPath : dosPath.substr(cut + 1));
  std::string dir = cut == std::string_view::npos ? "." : HostPath(dosPath.substr(0, cut + 1));
  if (dir.empty()) dir = ".";
  if (forcedWhy) {
    why_ = forcedWhy;
    forcedWhy = nullptr;
    return false;
  }

  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) != 0) {
    why_ = errno == ENOENT || errno == ENOTDIR ? "no data directory"
                                               : std::string("statfs: ") + std::strerror(errno);
    return false;
  }
  for (const RemoteFs& r : REMOTE_FILE_SYSTEMS) {
    if (static_cast<unsigned long>(fs.f_type) == static_cast<unsigned long>(r.Magic)) {
      why_ = std::string("a network file system: ") + r.Name;
      return false;
    }
  }

  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    why_ = errno == EMFILE ? "no inotify instance left" : std::string("no inotify: ") + std::strerror(errno);
    return false;
  }
  if (inotify_add_watch(fd_, dir.c_str(),
                        IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) <
      0) {
    const int err = errno;
    why_ = err == ENOSPC                     ? "out of inotify watches"
           : err == ENOENT || err == ENOTDIR ? "no data directory"
                                             : std::string("inotify: ") + std::strerror(err);
    Stop();
    return false;
  }
  source_ = WaitAddSource(fd_, WAIT_IN | WAIT_BACKGROUND, OnReady, this);
  if (source_ == 0) {
    Stop();
    why_ = "no room in the wait";
    return false;
  }
  watching_ = true;
  why_.clear();
  return true;
}

void ArrivalWatch::Stop() {
  WaitRemoveSource(source_);
  source_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  watching_ = false;
  why_ = "not started";
}

int ArrivalWatch::OnReady(int, unsigned ready, void* data) {
  ArrivalWatch* w = static_cast<ArrivalWatch*>(data);
  if (ready & WAIT_IN) w->TakeEvents();
  if (w->watching_ && (ready & WAIT_HUP)) w->Lost("the watch failed");
  return 0;
}

void ArrivalWatch::TakeEvents() {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) return Lost("the watch failed");
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) arrived_ = true;  // events were lost: one of them may have been it
      if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
        return Lost("the data directory was moved or deleted");
      if (e->len > 0 && SameIgnoringCase(std::string_view(e->name, strnlen(e->name, e->len)), name_))
        arrived_ = true;
    }
    // A read that left room for another whole event took every event there was.
    if (static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buf) return;
  }
}

// From now on the owner looks every time, as without a watch.
void ArrivalWatch::Lost(const char* why) {
  Stop();
  why_ = why;
}

}  // namespace platform
