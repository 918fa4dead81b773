// DOS paths on the host: drive mapping, "\\" to "/", and each component found regardless of case,
// with the directories listed and found kept for the next look-up.
#include <dirent.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace platform {

using namespace files_detail;

namespace {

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

}  // namespace

namespace files_detail {

// DOS names match in any case; a host directory tree rarely has the case the BBS's files name.
// *absent, when given, is set when the name is known not to be there in any case, in a
// directory that is, so a reader can say "file not found" without looking again.
std::string ResolveCase(const std::string& path, bool* absent) {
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

}  // namespace files_detail

std::string HostPath(std::string_view dosPath) { return HostPathOf(dosPath, nullptr); }

void FilesUseClock(long long (*now)()) { lookups.Now = now; }

void FilesForgetLookups() {
  auto now = lookups.Now;
  lookups = LookupCacheRecord{};
  lookups.Now = now;
}

}  // namespace platform
