// DOS files on the host file system.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

FileRefusal lastRefusal;

void ClearRefusal() { lastRefusal = FileRefusal{}; }
void Refuse(int err, bool writing, const char* what = nullptr) { lastRefusal = FileRefusal{err, writing, what}; }
bool Writes(int openFlags) { return (openFlags & O_ACCMODE) != O_RDONLY; }
// Only a regular file is read, so something else in a file's place refuses the reading itself,
// whatever the file was opened for.
void RefuseType(const struct stat& st) {
  if (S_ISDIR(st.st_mode))
    Refuse(EISDIR, false);
  else
    Refuse(0, false, "not a regular file");
}

// The first name in names that equals name regardless of ASCII case (in sorted order, so the
// choice never depends on the order the file system lists them); empty when there is none.
std::string FirstNoCase(const std::vector<std::string>& names, const std::string& name) {
  const std::string* best = nullptr;
  for (const std::string& n : names)
    if (strcasecmp(n.c_str(), name.c_str()) == 0 && (!best || n < *best)) best = &n;
  return best ? *best : std::string();
}

bool ListDirectory(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  names.clear();
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  return true;
}

// Directories listed for a name that is not there as written (the node message, looked for after
// every key, and every directory on the way to it when one differs in case from the layout), each
// kept while it is unchanged. Adding, removing or renaming an entry sets the directory's mtime and
// ctime to the time of the change; a listing taken at least two seconds after both (the file
// systems' clock is coarse) therefore stays whole for as long as neither has moved.
struct ListingCache {
  std::string Dir;
  dev_t Dev = 0;
  ino_t Ino = 0;
  timespec Mtime{}, Ctime{};
  bool Trusted = false;
  std::vector<std::string> Names;
};

// A call looks in a handful of directories (the door's, the menus, the data, the drop file's).
constexpr std::size_t CACHED_LISTINGS = 8;
constexpr std::size_t MAX_CACHED_NAMES = 512;

struct LookupCacheRecord {
  ListingCache Listings[CACHED_LISTINGS];
  std::size_t NextListing = 0;  // the slot a new directory takes, round the table
  // Directories as written (after the drive mapping) and their names on disk, each found once: a
  // data directory spelt "DATA" in the layout and "data" on disk would otherwise be walked from
  // "/" at every look-up of a file in it.
  std::vector<std::pair<std::string, std::string>> Dirs;
  long long (*Now)() = nullptr;  // seconds of the wall clock; tests move it
};

LookupCacheRecord lookups;
constexpr std::size_t MAX_RESOLVED_DIRS = 32;

long long NowSeconds() {
  if (lookups.Now) return lookups.Now();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::string FindNoCaseCached(const std::string& dir, const struct stat& st, const std::string& name) {
  for (ListingCache& l : lookups.Listings) {
    if (l.Dir != dir) continue;
    if (l.Trusted && l.Dev == st.st_dev && l.Ino == st.st_ino && SameTime(l.Mtime, st.st_mtim) &&
        SameTime(l.Ctime, st.st_ctim))
      return FirstNoCase(l.Names, name);
    l.Dir.clear();  // stale: listed again below, in a slot of its own
    l.Trusted = false;
  }
  ListingCache& listing = lookups.Listings[lookups.NextListing];
  lookups.NextListing = (lookups.NextListing + 1) % CACHED_LISTINGS;
  listing.Trusted = false;
  listing.Dir.clear();
  const long long now = NowSeconds();
  if (!ListDirectory(dir, listing.Names)) return {};
  listing.Dir = dir;
  listing.Dev = st.st_dev;
  listing.Ino = st.st_ino;
  listing.Mtime = st.st_mtim;
  listing.Ctime = st.st_ctim;
  listing.Trusted = now - st.st_mtim.tv_sec >= 2 && now - st.st_ctim.tv_sec >= 2;
  std::string found = FirstNoCase(listing.Names, name);
  // A big directory (a file area) is not worth the memory; it is listed again next time.
  if (listing.Names.size() > MAX_CACHED_NAMES) {
    listing.Trusted = false;
    std::vector<std::string>().swap(listing.Names);
  }
  return found;
}

// name in dir regardless of case, through the listing cache; empty when there is none.
std::string ListNoCase(const std::string& dir, const std::string& name) {
  struct stat st;
  if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return FindNoCaseCached(dir, st, name);
}

const std::string* ResolvedDir(const std::string& written) {
  for (const auto& [dir, onDisk] : lookups.Dirs)
    if (dir == written) return &onDisk;
  return nullptr;
}

void RememberDir(const std::string& written, const std::string& onDisk) {
  if (ResolvedDir(written)) return;
  if (lookups.Dirs.size() >= MAX_RESOLVED_DIRS) lookups.Dirs.clear();
  lookups.Dirs.emplace_back(written, onDisk);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// name looked up in the directory dir (its name on disk): as written when it is there, else in any
// case; *absent as for ResolveCase. False when dir is not a directory (any more).
bool LookUpIn(const std::string& dir, const std::string& name, std::string* out, bool* absent) {
  std::string path = dir + "/" + name;
  if (Exists(path)) {
    *out = std::move(path);
    return true;
  }
  const bool noEntry = errno == ENOENT;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::string found = FindNoCaseCached(dir, st, name);
  if (absent) *absent = noEntry && found.empty();
  *out = dir + "/" + (found.empty() ? name : found);
  return true;
}

// DOS names match in any case; a host directory tree rarely has the case the BBS's files name.
// *absent, when given, is set when the name is known not to be there in any case, in a
// directory that is, so a reader can say "file not found" without looking again.
std::string ResolveCase(const std::string& path, bool* absent = nullptr) {
  if (absent) *absent = false;
  if (path.empty()) return path;
  // A file in a directory already found (the usual case: a node message looked for after every
  // key) costs what it costs in a directory spelt as on disk: its own name, then the directory's
  // listing, which is kept.
  std::size_t slash = path.rfind('/');
  const bool inDir = slash != std::string::npos && slash > 0 && slash + 1 < path.size();
  const std::string dir = inDir ? path.substr(0, slash) : std::string();
  const std::string leaf = inDir ? path.substr(slash + 1) : std::string();
  const bool plainLeaf = inDir && leaf != "." && leaf != "..";
  if (plainLeaf) {
    if (const std::string* onDisk = ResolvedDir(dir)) {
      std::string out;
      if (LookUpIn(*onDisk, leaf, &out, absent)) return out;
      // The directory is not where it was found (renamed, removed): every name is looked up again.
      lookups.Dirs.clear();
    }
    std::string out;
    if (LookUpIn(dir, leaf, &out, absent)) {
      RememberDir(dir, dir);
      return out;
    }
  } else if (Exists(path)) {
    // A path that exists as written has every component as written, and exact spelling wins.
    return path;
  }
  bool absolute = path.front() == '/';
  bool trailing = path.size() > 1 && path.back() == '/';
  std::string out = absolute ? "/" : "";
  bool missing = false;  // once a component is missing, the rest is kept as written
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    std::string candidate = out + part;
    // Every directory on the way is there in some case: the next look-up in it starts from it.
    if (plainLeaf && end == path.size() && !missing && out.size() > 1)
      RememberDir(dir, out.substr(0, out.size() - 1));
    if (!missing && part != "." && part != ".." && !Exists(candidate)) {
      std::string found = ListNoCase(out.size() > 1 ? out.substr(0, out.size() - 1) : out, part);
      if (found.empty())
        missing = true;
      else
        candidate = out + found;
    }
    out = candidate + "/";
  }
  if (out.size() > 1 && !trailing) out.pop_back();
  return out;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void IgnoreResult(int) {}

int ReadError(int err) { return err == EIO ? DOS_DISK_READ_PAST_END : DosErrorFromErrno(err); }

// All of n bytes at offset, retrying short transfers; false with errno set, or errno 0 at the end
// of the file.
bool ReadFully(int fd, std::uint8_t* buf, std::size_t n, off_t offset, std::size_t* got) {
  *got = 0;
  while (*got < n) {
    ssize_t r = pread(fd, buf + *got, n - *got, offset + static_cast<off_t>(*got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) {
      errno = 0;
      return false;
    }
    *got += static_cast<std::size_t>(r);
  }
  return true;
}

bool WriteFully(int fd, const char* buf, std::size_t n, off_t offset, bool positioned) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = positioned ? pwrite(fd, buf + done, n - done, offset + static_cast<off_t>(done))
                           : write(fd, buf + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(r);
  }
  return true;
}

// A named pipe would block the open, or the first read, until a writer comes (perhaps never); a
// device may do anything when opened (a serial port raises DTR). So the type is looked at before
// the open, and again on what was opened: O_NONBLOCK keeps a pipe swapped in between from
// blocking the open itself. *stOut, when given, is what the open file is.
int OpenRegular(const std::string& path, int flags, int* fdOut, struct stat* stOut = nullptr) {
  *fdOut = -1;
  struct stat own;
  struct stat& st = stOut ? *stOut : own;
  if (stat(path.c_str(), &st) != 0) {
    Refuse(errno, Writes(flags));
    return DosErrorFromErrno(errno, path);
  }
  if (!S_ISREG(st.st_mode)) {
    RefuseType(st);
    return DOS_ACCESS_DENIED;
  }
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    Refuse(errno, Writes(flags));
    return DosErrorFromErrno(errno, path);
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    RefuseType(st);
    close(fd);
    return DOS_ACCESS_DENIED;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  *fdOut = fd;
  return DOS_OK;
}

int WriteError(int err) {
  int code = DosErrorFromErrno(err);
  return code == DOS_ACCESS_DENIED || code == DOS_PATH_NOT_FOUND || code == DOS_FILE_NOT_FOUND ||
                 code == DOS_TOO_MANY_OPEN
             ? code
             : DOS_DISK_WRITE_FAULT;
}

}  // namespace

namespace {

std::string HostPathOf(std::string_view dosPath, bool* absent) {
  std::string p(dosPath);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    std::string var = "GLIMBAR_DRIVE_";
    var += static_cast<char>(p[0] & ~0x20);
    std::string rest = p.substr(2);
    const char* root = getenv(var.c_str());
    if (root && *root) {
      // "X:NAME" (relative to the drive's current directory in DOS) is taken from the drive's root.
      std::size_t skip = rest.find_first_not_of('/');
      std::string joined = root;
      if (skip != std::string::npos) {
        if (joined.back() != '/') joined += '/';
        joined += rest.substr(skip);
      } else if (!rest.empty() && joined.back() != '/') {
        joined += '/';
      }
      p = joined;
    } else {
      p = rest;
    }
  }
  return ResolveCase(p, absent);
}

}  // namespace

std::string HostPath(std::string_view dosPath) { return HostPathOf(dosPath, nullptr); }

int DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return DOS_OK;
    case ENOENT:
      return DOS_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DOS_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return DOS_TOO_MANY_OPEN;
    case EBADF:
      return DOS_FILE_NOT_OPEN;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
      return DOS_DISK_WRITE_FAULT;
    default:
      return DOS_ACCESS_DENIED;  // EACCES, EPERM, EISDIR, EROFS, ETXTBSY, EEXIST ...
  }
}

FileRefusal LastFileRefusal() { return lastRefusal; }

std::string FileRefusalText(const FileRefusal& r) {
  if ((r.Errno == 0 && !r.What) || r.Errno == ENOENT) return "";
  std::string text = r.Writing ? "writing refused: " : "reading refused: ";
  return text + (r.What ? r.What : std::strerror(r.Errno));
}

int DosErrorFromErrno(int err, const std::string& hostPath) {
  if (err == ENOENT && !IsDirectory(DirectoryOf(hostPath))) return DOS_PATH_NOT_FOUND;
  return DosErrorFromErrno(err);
}

const char* DosErrorText(int code) {
  switch (code) {
    case DOS_OK:
      return "no error";
    case DOS_FILE_NOT_FOUND:
      return "file not found";
    case DOS_PATH_NOT_FOUND:
      return "path not found";
    case DOS_TOO_MANY_OPEN:
      return "too many open files";
    case DOS_ACCESS_DENIED:
      return "file access denied";
    case DOS_DISK_READ_PAST_END:
      return "disk read error";
    case DOS_DISK_WRITE_FAULT:
      return "disk write error";
    case DOS_FILE_NOT_OPEN:
      return "file not open";
    default:
      return "I/O error";
  }
}

int FileReadAll(std::string_view dosPath, std::string& out, bool* opened, std::size_t maxBytes) {
  if (opened) *opened = false;
  ClearRefusal();
  bool absent = false;
  std::string path = HostPathOf(dosPath, &absent);
  // The usual answer for a node message, looked for after every key: no second look needed.
  if (absent) return DOS_FILE_NOT_FOUND;
  int fd = -1;
  struct stat st;
  if (int rc = OpenRegular(path, O_RDONLY, &fd, &st); rc != DOS_OK) return rc;
  if (opened) *opened = true;
  std::string data;
  if (st.st_size > 0) data.reserve(std::min(static_cast<std::size_t>(st.st_size), maxBytes));
  char buf[65536];
  while (data.size() < maxBytes) {
    ssize_t r = read(fd, buf, std::min(sizeof buf, maxBytes - data.size()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int err = errno;
      close(fd);
      return ReadError(err);
    }
    if (r == 0) break;
    data.append(buf, static_cast<std::size_t>(r));
  }
  close(fd);
  out = std::move(data);
  return DOS_OK;
}

namespace {

bool forceNamedTemp = false;
unsigned tempCounter = 0;

// ".<name>.<pid>.<n>.tmp" beside the file: the pid tells whose it is, so a later writer can tell
// a dead writer's leftover from a live writer's file.
std::string TempName(const std::string& prefix, const std::string& base) {
  return prefix + "." + base + "." + std::to_string(getpid()) + "." + std::to_string(++tempCounter) + ".tmp";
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

void FilesForceNamedTemp(bool force) { forceNamedTemp = force; }

void FilesUseClock(long long (*now)()) { lookups.Now = now; }

void FilesForgetLookups() {
  auto now = lookups.Now;
  lookups = LookupCacheRecord{};
  lookups.Now = now;
}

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
  if (!forceNamedTemp) {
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

void FilesInstall() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

InputFile::~InputFile() { Close(); }

int InputFile::Open(std::string_view dosPath) {
  Close();
  ClearRefusal();
  return OpenRegular(HostPath(dosPath), O_RDONLY, &fd_);
}

int InputFile::Read(char* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  if (fd_ < 0) return DOS_FILE_NOT_OPEN;
  for (;;) {
    ssize_t r = read(fd_, buf, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return ReadError(errno);
    *got = static_cast<std::size_t>(r);
    return DOS_OK;
  }
}

void InputFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool FileCanOpen(std::string_view dosPath) {
  ClearRefusal();
  int fd = -1;
  if (OpenRegular(HostPath(dosPath), O_RDONLY, &fd) != DOS_OK) return false;
  close(fd);
  return true;
}

int FileDelete(std::string_view dosPath) {
  ClearRefusal();
  std::string path = HostPath(dosPath);
  if (unlink(path.c_str()) != 0) {
    Refuse(errno, true);
    return DosErrorFromErrno(errno, path);
  }
  return DOS_OK;
}

RecordFile::~RecordFile() { Close(); }

int RecordFile::Open(std::string_view dosPath, std::size_t recordSize, bool writable) {
  Close();
  ClearRefusal();
  if (recordSize == 0) return DOS_ACCESS_DENIED;
  std::string path = HostPath(dosPath);
  int fd = -1;
  int rc = OpenRegular(path, writable ? O_RDWR : O_RDONLY, &fd);
  const int err = lastRefusal.Errno;
  if (rc != DOS_OK && writable && !lastRefusal.What &&
      (err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY)) {
    FileRefusal refused = lastRefusal;
    rc = OpenRegular(path, O_RDONLY, &fd);
    if (rc == DOS_OK) {
      writeRefused_ = refused;
      ClearRefusal();
    }
  }
  if (rc != DOS_OK) return rc;
  fd_ = fd;
  size_ = recordSize;
  return DOS_OK;
}

int RecordFile::Read(long n, std::uint8_t* buf) {
  if (fd_ < 0) return DOS_FILE_NOT_OPEN;
  if (n < 0) return DOS_DISK_READ_PAST_END;
  std::size_t got = 0;
  if (ReadFully(fd_, buf, size_, static_cast<off_t>(n) * static_cast<off_t>(size_), &got)) return DOS_OK;
  return errno == 0 ? DOS_DISK_READ_PAST_END : ReadError(errno);
}

int RecordFile::Write(long n, const std::uint8_t* buf) {
  ClearRefusal();
  if (fd_ < 0) return DOS_FILE_NOT_OPEN;
  if (writeRefused_.Errno != 0) {
    lastRefusal = writeRefused_;
    return DOS_ACCESS_DENIED;
  }
  if (n < 0) return DOS_DISK_READ_PAST_END;
  off_t offset = static_cast<off_t>(n) * static_cast<off_t>(size_);
  // A record may replace one in the file or follow the last; one further out would leave a gap of
  // zero bytes that the next reader takes for records.
  struct stat st;
  if (fstat(fd_, &st) == 0 && offset > st.st_size) return DOS_DISK_READ_PAST_END;
  if (WriteFully(fd_, reinterpret_cast<const char*>(buf), size_, offset, true)) return DOS_OK;
  return errno == EBADF ? DOS_ACCESS_DENIED : WriteError(errno);
}

void RecordFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = 0;
  writeRefused_ = FileRefusal{};
}

}  // namespace platform
