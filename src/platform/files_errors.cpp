// DOS error numbers from the system's, and what the system refused and why.
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace platform {

namespace files_detail {

namespace {

// What the system refused last, and why.
struct RefusalRecord {
  FileRefusal Last;
};
RefusalRecord Refusal;

}  // namespace

void ClearRefusal() { Refusal.Last = FileRefusal{}; }
void SetRefusal(const FileRefusal& refusal) { Refusal.Last = refusal; }
void Refuse(int err, bool writing, const char* what) { Refusal.Last = FileRefusal{err, writing, what}; }
// Only a regular file is read, so something else in a file's place refuses the reading itself,
// whatever the file was opened for.
void RefuseType(const struct stat& st) {
  if (S_ISDIR(st.st_mode))
    Refuse(EISDIR, false);
  else
    Refuse(0, false, "not a regular file");
}

// EIO is caught first because the shared table, which cannot tell reading from writing, turns it
// into a write fault.
int ReadError(int err) { return err == EIO ? DOS_DISK_READ_PAST_END : DosErrorFromErrno(err); }

int WriteError(int err) {
  int code = DosErrorFromErrno(err);
  // These four codes pass through; the rest collapse into a write fault, so EBADF, first mapped to
  // DOS_FILE_NOT_OPEN, ends as DOS_DISK_WRITE_FAULT.
  return code == DOS_ACCESS_DENIED || code == DOS_PATH_NOT_FOUND || code == DOS_FILE_NOT_FOUND ||
                 code == DOS_TOO_MANY_OPEN
             ? code
             : DOS_DISK_WRITE_FAULT;
}

}  // namespace files_detail

using namespace files_detail;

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

FileRefusal LastFileRefusal() { return Refusal.Last; }

std::string FileRefusalText(const FileRefusal& r) {
  // ENOENT gives no text even when What is set, while errno 0 with a What still does.
  if ((r.Errno == 0 && !r.What) || r.Errno == ENOENT) return "";
  std::string text = r.Writing ? "writing refused: " : "reading refused: ";
  return text + (r.What ? r.What : std::strerror(r.Errno));
}

int DosErrorFromErrno(int err, const std::string& hostPath) {
  // ENOENT alone does not say which part is missing: for "/a/b/c.txt" it becomes path not found if
  // "/a/b" is no directory, otherwise file not found.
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

}  // namespace platform
