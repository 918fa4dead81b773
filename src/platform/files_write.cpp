// Whole-file writes that never leave half a file: an unnamed file linked in when complete (or a
// named temporary one), renamed over the entry; the leftovers of killed writers removed.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace platform {

using namespace files_detail;

namespace {

void IgnoreResult(int) {}

struct TempNamesRecord {
  bool ForceNamed = false;  // a named temporary file even where an unnamed one can be made
  // Counts the names made, so no two of this process are alike; it is never set back, as a
  // leftover of an earlier write must not be taken for the next one's.
  unsigned Counter = 0;
};
TempNamesRecord TempNames;

// ".<name>.<pid>.<n>.tmp" beside the file: the pid tells whose it is, so a later writer can tell
// a dead writer's leftover from a live writer's file.
std::string TempName(const std::string& prefix, const std::string& base) {
  return prefix + "." + base + "." + std::to_string(getpid()) + "." + std::to_string(++TempNames.Counter) +
         ".tmp";
}

// The pid in a temporary name of base, or 0 when entry is not one (any case of base: the name it
// was written under may have been resolved differently).
pid_t TempOwner(const char* entry, const std::string& base) {
  std::size_t len = std::strlen(entry);
  if (len < base.size() + 8 || entry[0] != '.' || strncasecmp(entry + 1, base.c_str(), base.size()) != 0)
    return 0;
  const char* p = entry + 1 + base.size();
  if (*p++ != '.') return 0;
  long pid = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && pid < 1L << 30) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p++ != '.') return 0;
  digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == digits || std::strcmp(p, ".tmp") != 0) return 0;
  return static_cast<pid_t>(pid);
}

// A writer killed between the link of its finished file and the rename (or, without unnamed
// files, at any moment of its write) leaves its temporary file behind; the next writer of the same
// file removes those whose writer no longer runs.
void RemoveStaleTemps(const std::string& dir, const std::string& base) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    pid_t owner = TempOwner(e->d_name, base);
    if (owner <= 0 || owner == getpid()) continue;
    if (kill(owner, 0) != 0 && errno == ESRCH) stale.emplace_back(e->d_name);
  }
  for (const std::string& name : stale) unlinkat(dirfd(d), name.c_str(), 0);
  closedir(d);
}

// Errors of linking an unnamed file in that say only "not this way" (no /proc, no capability, a
// file system that cannot): the named temporary file does the same job.
bool CannotLinkUnnamed(int err) {
  return err == EOPNOTSUPP || err == EINVAL || err == ENOENT || err == EPERM || err == EACCES || err == EXDEV;
}

// Gives the finished unnamed file fd the name *temp; 0 or errno.
int LinkUnnamed(int fd, const std::string& prefix, const std::string& base, std::string* temp) {
  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = TempName(prefix, base);
    // AT_EMPTY_PATH needs a capability; /proc/self/fd does the same for anyone where /proc is.
    if (linkat(fd, "", AT_FDCWD, temp->c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) continue;
    if (linkat(AT_FDCWD, procPath, AT_FDCWD, temp->c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// The file a chain of symbolic links at *path ends in: *path becomes it (unchanged when *path is
// no link; the path a dangling link names). 0, or the errno that stopped the walk.
int FollowLinks(std::string* path) {
  constexpr int MAX_HOPS = 40;  // what the kernel allows a path before ELOOP
  for (int hop = 0; hop < MAX_HOPS; ++hop) {
    struct stat st;
    if (lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    std::vector<char> to(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
    ssize_t n = readlink(path->c_str(), to.data(), to.size());
    if (n < 0) return errno;
    if (n == 0 || static_cast<std::size_t>(n) >= to.size()) return ENOENT;  // empty, or changed meanwhile
    std::string next(to.data(), static_cast<std::size_t>(n));
    if (next[0] != '/') {
      std::size_t slash = path->rfind('/');
      if (slash != std::string::npos) next = path->substr(0, slash + 1) + next;
    }
    *path = next;
  }
  return ELOOP;
}

}  // namespace

void FilesForceNamedTemp(bool force) { TempNames.ForceNamed = force; }

int FileWriteAtomic(std::string_view dosPath, std::string_view bytes, LinkAtPath atLink) {
  ClearRefusal();
  std::string target = HostPath(dosPath);
  // A file the user keeps behind a link of their own is written where the link points, in that
  // directory, so the link (and every other link to the file) stays.
  if (atLink == LinkAtPath::WriteTarget) {
    if (int err = FollowLinks(&target); err != 0) {
      Refuse(err, true);
      return DosErrorFromErrno(err, target);
    }
  }
  // Only a regular file hands its permissions and owner on. A symbolic link (or a pipe, a device)
  // in the entry's place is replaced like a missing file: the rename below replaces the entry
  // itself, so whatever a planted link points at is never written, and nothing of it is copied.
  struct stat st;
  bool existed = false;
  if (lstat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      Refuse(EISDIR, true);
      return DOS_ACCESS_DENIED;
    }
    existed = S_ISREG(st.st_mode);
  }

  std::size_t slash = target.rfind('/');
  std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = target.substr(prefix.size());
  std::string dir = prefix.empty() ? "." : prefix;
  RemoveStaleTemps(dir, base);

  // The content goes to a file with no name, so a writer killed part way leaves nothing behind;
  // it gets a name only when it is whole.
  auto fill = [&](int fd) -> int {
    if (existed) {
      fchmod(fd, st.st_mode & 07777);
      // Only root may give the file back to its owner; for anyone else the file is theirs anyway.
      IgnoreResult(fchown(fd, st.st_uid, st.st_gid));
    }
    if (!WriteFully(fd, bytes.data(), bytes.size(), 0, false)) return errno;
    if (fsync(fd) != 0) return errno;
    return 0;
  };

  std::string temp;
  bool linked = false;
  if (!TempNames.ForceNamed) {
    int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, existed ? 0600 : 0644);
    // A kernel or file system without unnamed files says so with one of these three; anything
    // else (no such directory, no permission) is the write's own error.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      Refuse(errno, true);
      return DosErrorFromErrno(errno, target);
    }
    if (fd >= 0) {
      if (int err = fill(fd); err != 0) {
        close(fd);
        return WriteError(err);
      }
      int err = LinkUnnamed(fd, prefix, base, &temp);
      close(fd);
      if (err == 0) {
        linked = true;
      } else if (!CannotLinkUnnamed(err)) {
        Refuse(err, true);
        return WriteError(err);
      }
    }
  }

  if (!linked) {
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      temp = TempName(prefix, base);
      fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0644);
      if (fd < 0 && errno != EEXIST) {
        Refuse(errno, true);
        return DosErrorFromErrno(errno, temp);
      }
    }
    if (fd < 0) {
      Refuse(EEXIST, true);
      return DOS_ACCESS_DENIED;
    }
    if (int err = fill(fd); err != 0) {
      close(fd);
      unlink(temp.c_str());
      return WriteError(err);
    }
    if (close(fd) != 0) {
      int err = errno;
      unlink(temp.c_str());
      return WriteError(err);
    }
  }

  if (rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    Refuse(err, true);
    unlink(temp.c_str());
    return DosErrorFromErrno(err, target);
  }
  // The rename itself is on disk only once the directory is.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return DOS_OK;
}

std::string FileWriteRefusalText(std::string_view dosPath, LinkAtPath atLink) {
  ClearRefusal();
  std::string target = HostPath(dosPath);
  if (atLink == LinkAtPath::WriteTarget) {
    if (int err = FollowLinks(&target); err != 0) return FileRefusalText(FileRefusal{err, true, nullptr});
  }
  // The new file is made in the directory and renamed over the old one: the directory is what must
  // be writable, whatever the file's own mode says.
  const std::string dir = DirectoryOf(target);
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return FileRefusalText(FileRefusal{errno, true, nullptr});
  // In a sticky directory (/tmp, a shared area) only the owner of the file or of the directory
  // may replace the file.
  struct stat ds, fs;
  const uid_t me = geteuid();
  if (me != 0 && stat(dir.c_str(), &ds) == 0 && (ds.st_mode & S_ISVTX) && lstat(target.c_str(), &fs) == 0 &&
      me != ds.st_uid && me != fs.st_uid)
    return FileRefusalText(FileRefusal{EPERM, true, nullptr});
  return {};
}

void FilesInstall() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace platform
