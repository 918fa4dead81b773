// DOS files on the host: path mapping, DOS error numbers, whole-file and record access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum DosError : int {
  DOS_OK = 0,
  DOS_FILE_NOT_FOUND = 2,
  DOS_PATH_NOT_FOUND = 3,
  DOS_TOO_MANY_OPEN = 4,
  DOS_ACCESS_DENIED = 5,
  DOS_DISK_READ_PAST_END = 100,
  DOS_DISK_WRITE_FAULT = 101,
  DOS_FILE_NOT_OPEN = 103,
};

// "\" becomes "/"; a drive "X:" maps to $GLIMBAR_DRIVE_X if set, else is dropped; each component
// that does not exist as written is looked up regardless of case.
std::string HostPath(std::string_view dosPath);
int DosErrorFromErrno(int err);
// The same for a failure on hostPath: a missing file is 3 (path not found) when a directory on the
// way to it is missing, else 2.
int DosErrorFromErrno(int err, const std::string& hostPath);
// Text of a DOS error number for messages ("file not found" ...).
const char* DosErrorText(int code);

// Why the system refused the last open, create, rename or delete that failed: a DOS error number
// alone says "access denied" for a missing permission, a read-only file system and a directory
// in a file's place alike, and a sysop needs to know which. Every operation below that touches
// the file system starts with a clean one.
struct FileRefusal {
  int Errno = 0;               // 0 when nothing was refused
  bool Writing = false;        // the file was to be written (or created, renamed, deleted)
  const char* What = nullptr;  // a reason the system has no errno for ("not a regular file")
};
FileRefusal LastFileRefusal();
// "" when nothing was refused or the file (or a directory on its way) is missing, since a missing
// file's message says so already; else what was refused and why, in the system's own words:
// "reading refused: Permission denied", "writing refused: Read-only file system".
std::string FileRefusalText(const FileRefusal& r);
inline std::string LastFileRefusalText() { return FileRefusalText(LastFileRefusal()); }

// What a reader takes of a file when it names no bound of its own.
inline constexpr std::size_t FILE_READ_DEFAULT_MAX = 1 << 20;

// Input files are regular files only. Anything else (a named pipe, a device, a socket, a
// directory) is refused with 5 (access denied) before it is opened for reading, so no read ever
// waits on a writer that may never come, and no device is touched by opening it.

// Which file, of what size, last written when: a later look tells whether a writer went on after a
// read (or another file was put in its place) without reading it again.
struct FileStamp {
  std::uint64_t Device = 0, Inode = 0;
  std::int64_t Size = -1;
  std::int64_t ModifiedSec = 0, ModifiedNsec = 0;
};

// The first maxBytes bytes of the file (all of it when shorter): a reader takes only what its
// format can use, so an endless or huge file never fills the memory. 0, or the DOS error number.
// *opened, when given, tells whether the file could be opened at all, so a caller can tell
// "cannot be opened" from "failed while reading" without opening it twice.
// *stamp, when given, is what the file was as it was opened (before its first byte was read).
int FileReadAll(std::string_view dosPath, std::string& out, bool* opened = nullptr,
                std::size_t maxBytes = FILE_READ_DEFAULT_MAX, FileStamp* stamp = nullptr);
// What a whole-file write does with a symbolic link in the file's place.
enum class LinkAtPath {
  Replace,      // the link itself is replaced, never the file it points to (a link planted there)
  WriteTarget,  // the file at the end of the links is written and the links stay (the user's own)
};

// Written whole to an unnamed file in the same directory, then linked in and renamed over the
// directory entry: a failure leaves the old file (or none), never a part of the new one; a
// writer killed at any moment leaves no temporary file that outlives the next write; a symbolic
// link in the entry's place is replaced, or with WriteTarget written through (the same way, in
// its target's directory). 0, or the DOS error number.
int FileWriteAtomic(std::string_view dosPath, std::string_view bytes,
                    LinkAtPath atLink = LinkAtPath::Replace);
// "" when FileWriteAtomic(dosPath, ..., atLink) may replace the file as this user, else what
// would be refused and why ("writing refused: Permission denied"). Only permissions count (the
// directory the file is written in, a read-only file system, a sticky directory): a full disk
// shows only when the write is made.
std::string FileWriteRefusalText(std::string_view dosPath, LinkAtPath atLink = LinkAtPath::Replace);
bool FileCanOpen(std::string_view dosPath);  // a regular file that can be opened for reading
int FileDelete(std::string_view dosPath);
enum class DeleteOutcome {
  Deleted,  // gone (also when it was gone already)
  Changed,  // not the file the stamp describes, or written since: kept
  Failed,   // the system refused (why in LastFileRefusal)
};
// Deletes the file only while it is the one stamp describes, as it was then.
DeleteOutcome FileDeleteIfUnchanged(std::string_view dosPath, const FileStamp& stamp);

// Once per program, before any write: a write past a file-size limit then fails with 101 like a
// full disk instead of killing the program with SIGXFSZ.
void FilesInstall();

// A file read in pieces, for files a reader streams rather than holds (display files).
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  int Open(std::string_view dosPath);  // 0 or the DOS error number
  // Up to n bytes into buf; *got 0 at the end of the file. 0 or the DOS error number.
  int Read(char* buf, std::size_t n, std::size_t* got);
  void Close();

 private:
  int fd_ = -1;
};

// Tests: write through a named temporary file, as on a file system without unnamed files.
void FilesForceNamedTemp(bool force);
// Tests: the wall clock (seconds) that the look-ups' kept directory listings are judged by, nullptr
// for the real one; and every directory found and listed so far forgotten.
void FilesUseClock(long long (*now)());
void FilesForgetLookups();
// The files' state as in a fresh process: no refusal, no look-up remembered, temporary files
// named as the file system allows (the look-ups' clock stays as a test set it).
void FilesReset();

// A file of fixed-size records opened for reading and writing, as DOS typed files are.
// Opened writable, a file that may only be read (no write permission, a read-only file system)
// is opened for reading all the same, since most uses only read; each Write then fails with 5
// and leaves why the open was refused in LastFileRefusal.
class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  int Open(std::string_view dosPath, std::size_t recordSize, bool writable);  // 0 or DOS error
  // Record n from 0; 100 when it is not wholly in the file, 103 when not open.
  int Read(long n, std::uint8_t* buf);
  int Write(long n, const std::uint8_t* buf);
  // The file's length in bytes now; -1 when it is not open.
  long long Bytes() const;
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::size_t size_ = 0;
  FileRefusal writeRefused_;  // Errno 0 when the file was opened for writing too
};

}  // namespace platform
