// The arrival watch: one inotify descriptor with a watch on a directory (and one on each directory
// that holds a link on the way to it), registered with the wait as a background source (it never
// is the reason a wait blocks, and never ends one: what it saw waits for the owner's next look).
#include "platform/arrival.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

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

// What the directory itself is watched for: its entry of the file's name made, opened, closed
// after writing, moved in or changed in its attributes, and the directory itself going.
constexpr std::uint32_t DIRECTORY_EVENTS = IN_CREATE | IN_OPEN | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB |
                                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// ... and a directory that holds a link on the way to it: the link's entry replaced or removed.
// Added to what the same directory may be watched for already (the link may lie in the directory).
constexpr std::uint32_t LINK_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                      IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
constexpr std::uint32_t GONE = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

void Components(const std::string& path, std::vector<std::string>* todo) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    pos = end + 1;
  }
  // The next to walk at the back.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo->push_back(std::move(*it));
}

// Every symbolic link the kernel follows on the way to path, as the directory that holds it (a
// path with no link in it) and its name there, walked as the kernel walks it. False when the way
// cannot be walked (a component gone, a loop).
bool LinksOnTheWay(const std::string& path, std::vector<std::pair<std::string, std::string>>* links) {
  std::string start = path;
  if (start.empty() || start[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    start = std::string(cwd) + "/" + start;
  }
  std::vector<std::string> todo;
  Components(start, &todo);
  std::string at;               // walked so far, "" the root
  constexpr int MAX_HOPS = 40;  // what the kernel follows before ELOOP
  int hops = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.back());
    todo.pop_back();
    if (part == "..") {
      at.resize(at.empty() ? 0 : at.rfind('/'));
      continue;
    }
    std::string next = at + "/" + part;
    struct stat st;
    if (lstat(next.c_str(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode)) {
      at = std::move(next);
      continue;
    }
    if (++hops > MAX_HOPS) return false;
    char to[PATH_MAX];
    ssize_t n = readlink(next.c_str(), to, sizeof to - 1);
    if (n <= 0) return false;
    links->emplace_back(at.empty() ? "/" : at, part);
    if (to[0] == '/') at.clear();
    Components(std::string(to, static_cast<std::size_t>(n)), &todo);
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
  dosDir_ = cut == std::string_view::npos ? std::string() : std::string(dosPath.substr(0, cut + 1));
  if (forcedWhy) {
    why_ = forcedWhy;
    forcedWhy = nullptr;
    return false;
  }
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    why_ = errno == EMFILE ? "no inotify instance left" : std::string("no inotify: ") + std::strerror(errno);
    return false;
  }
  if (std::string why = Establish(); !why.empty()) {
    Stop();
    why_ = why;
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

std::string ArrivalWatch::Establish() {
  DropWatches();
  std::string dir = dosDir_.empty() ? "." : HostPath(dosDir_);
  if (dir.empty()) dir = ".";
  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) != 0)
    return errno == ENOENT || errno == ENOTDIR ? "no data directory"
                                               : std::string("statfs: ") + std::strerror(errno);
  for (const RemoteFs& r : REMOTE_FILE_SYSTEMS)
    if (static_cast<unsigned long>(fs.f_type) == static_cast<unsigned long>(r.Magic))
      return std::string("a network file system: ") + r.Name;
  const int wd = inotify_add_watch(fd_, dir.c_str(), DIRECTORY_EVENTS);
  if (wd < 0) {
    const int err = errno;
    return err == ENOSPC                     ? "out of inotify watches"
           : err == ENOENT || err == ENOTDIR ? "no data directory"
                                             : std::string("inotify: ") + std::strerror(err);
  }
  watches_.push_back({wd, std::string()});
  // A directory reached through a link stays watched where the link pointed when it is
  // re-pointed, so each link on the way is watched as well: without that, messages left in the
  // new directory would never be seen while the door believed it was watching.
  std::vector<std::pair<std::string, std::string>> links;
  if (!LinksOnTheWay(dir, &links)) return "the way to the data directory changed while it was looked up";
  for (auto& [holder, link] : links) {
    const int lwd = inotify_add_watch(fd_, holder.c_str(), LINK_EVENTS);
    if (lwd < 0) {
      const int err = errno;
      return err == ENOSPC ? "out of inotify watches"
                           : "the link " + holder + (holder == "/" ? "" : "/") + link +
                                 " cannot be watched: " + std::strerror(err);
    }
    watches_.push_back({lwd, std::move(link)});
  }
  return {};
}

void ArrivalWatch::DropWatches() {
  // The kernel answers each removal with an IN_IGNORED for a watch no longer in the list, which
  // is passed over; a watch shared by two entries is removed once.
  for (std::size_t i = 0; i < watches_.size(); ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < i; ++j) seen = seen || watches_[j].Wd == watches_[i].Wd;
    if (!seen && fd_ >= 0) inotify_rm_watch(fd_, watches_[i].Wd);
  }
  watches_.clear();
}

void ArrivalWatch::Stop() {
  WaitRemoveSource(source_);
  source_ = 0;
  watches_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  watching_ = false;
  linked_ = writing_ = false;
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
  bool wayChanged = false;
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) return Lost("the watch failed");
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) arrived_ = true;  // events were lost: one of them may have been it
      const std::string_view name(e->name, e->len > 0 ? strnlen(e->name, e->len) : 0);
      for (const Watched& w : watches_) {
        if (w.Wd != e->wd) continue;
        if (e->mask & GONE) {
          wayChanged = true;
        } else if (!w.Link.empty()) {
          if (name == w.Link) wayChanged = true;
        } else if (SameIgnoringCase(name, name_)) {
          // A writer's open comes straight after the creation it made; a link made into place
          // (the way mail is delivered, or an unnamed file linked in) is opened by no one.
          if (e->mask & IN_CREATE) {
            linked_ = true;
            writing_ = false;
          }
          if ((e->mask & IN_OPEN) && linked_) {
            linked_ = false;
            writing_ = true;
          }
          if (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
            writing_ = false;
            arrived_ = true;
          }
          if ((e->mask & IN_ATTRIB) && !writing_) arrived_ = true;
        }
      }
    }
    // A read that left room for another whole event took every event there was.
    if (static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buf) break;
  }
  if (!wayChanged) return;
  // A link on the way re-pointed, or the directory moved, deleted or replaced: the watch goes to
  // where the path leads now, and whatever is there already is looked for once.
  if (std::string why = Establish(); !why.empty())
    return Lost(why == "no data directory" ? "the data directory was moved or deleted" : why);
  writing_ = false;
  arrived_ = true;
}

// From now on the owner looks every time, as without a watch.
void ArrivalWatch::Lost(const std::string& why) {
  Stop();
  why_ = why;
}

}  // namespace platform
