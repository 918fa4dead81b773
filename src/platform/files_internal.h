// What the files_*.cpp share and nothing else uses: the last refusal, the look-up of a path
// regardless of case, the one way to open a regular file, full reads and writes, and the DOS
// numbers of read and write errors.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform::files_detail {

void ClearRefusal();
// A refusal kept aside (a record file's refused write) made the last one again.
void SetRefusal(const FileRefusal& refusal);
void Refuse(int err, bool writing, const char* what = nullptr);
void RefuseType(const struct stat& st);

// files_paths.cpp
// The host path of a DOS path, each component found regardless of case; *absent as for
// ResolveCase.
std::string HostPathOf(std::string_view dosPath, bool* absent);
std::string ResolveCase(const std::string& path, bool* absent = nullptr);
std::string DirectoryOf(const std::string& path);
bool IsDirectory(const std::string& path);

// files_errors.cpp
int ReadError(int err);
int WriteError(int err);

// files.cpp
bool ReadFully(int fd, std::uint8_t* buf, std::size_t n, off_t offset, std::size_t* got);
bool WriteFully(int fd, const char* buf, std::size_t n, off_t offset, bool positioned);
int OpenRegular(const std::string& path, int flags, int* fdOut, struct stat* stOut = nullptr);

}  // namespace platform::files_detail
