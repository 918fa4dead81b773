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

// 0, or the DOS error number. *opened, when given, tells whether the file could be opened at all
// (a directory cannot), so a caller can tell "cannot be opened" from "failed while reading"
// without opening it twice.
int FileReadAll(std::string_view dosPath, std::string& out, bool* opened = nullptr);
// Written to a temporary file in the same directory, then renamed into place: a failure leaves
// the old file (or none), never a part of the new one. 0, or the DOS error number.
int FileWriteAtomic(std::string_view dosPath, std::string_view bytes);
// At most maxBytes from the start of a regular file, read without ever blocking: anything else (a
// FIFO, a device, a directory) counts as a file that cannot be opened (*opened false, 5 access
// denied). 0, or the DOS error number.
int FileReadRegular(std::string_view dosPath, std::size_t maxBytes, std::string& out, bool* opened);
bool FileCanOpen(std::string_view dosPath);  // exists and can be opened for reading
int FileDelete(std::string_view dosPath);

// A file of fixed-size records opened for reading and writing, as DOS typed files are.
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
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::size_t size_ = 0;
};

}  // namespace platform
