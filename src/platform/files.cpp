// Files read whole up to a bound, read in pieces, and read and written as records; the one way a
// regular file is opened.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files_internal.h"

namespace platform {

using namespace files_detail;

namespace {

bool Writes(int openFlags) { return (openFlags & O_ACCMODE) != O_RDONLY; }

}  // namespace

namespace files_detail {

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
int OpenRegular(const std::string& path, int flags, int* fdOut, struct stat* stOut) {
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

}  // namespace files_detail

namespace {

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.Device = static_cast<std::uint64_t>(st.st_dev);
  s.Inode = static_cast<std::uint64_t>(st.st_ino);
  s.Size = static_cast<std::int64_t>(st.st_size);
  s.ModifiedSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  s.ModifiedNsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return s;
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size && a.ModifiedSec == b.ModifiedSec &&
         a.ModifiedNsec == b.ModifiedNsec;
}

}  // namespace

int FileReadAll(std::string_view dosPath, std::string& out, bool* opened, std::size_t maxBytes,
                FileStamp* stamp) {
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
  if (stamp) *stamp = StampOf(st);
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

DeleteOutcome FileDeleteIfUnchanged(std::string_view dosPath, const FileStamp& stamp) {
  ClearRefusal();
  std::string path = HostPath(dosPath);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return DeleteOutcome::Deleted;
    Refuse(errno, true);
    return DeleteOutcome::Failed;
  }
  if (!SameStamp(StampOf(st), stamp)) return DeleteOutcome::Changed;
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    Refuse(errno, true);
    return DeleteOutcome::Failed;
  }
  return DeleteOutcome::Deleted;
}

RecordFile::~RecordFile() { Close(); }

int RecordFile::Open(std::string_view dosPath, std::size_t recordSize, bool writable) {
  Close();
  ClearRefusal();
  if (recordSize == 0) return DOS_ACCESS_DENIED;
  std::string path = HostPath(dosPath);
  int fd = -1;
  int rc = OpenRegular(path, writable ? O_RDWR : O_RDONLY, &fd);
  const FileRefusal refused = LastFileRefusal();
  const int err = refused.Errno;
  if (rc != DOS_OK && writable && !refused.What &&
      (err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY)) {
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
    SetRefusal(writeRefused_);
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

long long RecordFile::Bytes() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

void RecordFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = 0;
  writeRefused_ = FileRefusal{};
}

void FilesReset() {
  ClearRefusal();
  FilesForgetLookups();
  FilesForceNamedTemp(false);
}

}  // namespace platform
