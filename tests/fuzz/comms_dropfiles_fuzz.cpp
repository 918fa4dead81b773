// Arbitrary bytes as every drop file: each reader either fills CallerInfo or ends through
// ProgramExit; nothing may crash or hang. Run with -close_fd_mask=2 to keep the readers' error
// lines off the fuzzer's output.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/errors.h"
#include "comms/dropfiles.h"
#include "comms/startup.h"
#include "platform/screen.h"

namespace {

// One directory per fuzzing process, removed when it ends.
struct FuzzDir {
  std::filesystem::path Path =
      std::filesystem::temp_directory_path() / ("glimbar-dropfuzz-" + std::to_string(getpid()));
  FuzzDir() { std::filesystem::create_directories(Path); }
  ~FuzzDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
};

const std::filesystem::path& Dir() {
  static const FuzzDir dir;
  return dir.Path;
}

void Put(const char* name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(Dir() / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void Run(void (*reader)()) {
  comms::StartupReset();
  platform::ScreenReset();
  comms::CallerInfo.DropPath = Dir().string() + "\\";
  try {
    reader();
  } catch (const common::ProgramExit&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every file gets all of the input: PCBOARD.SYS is read as its first 128 bytes, and USERS whole,
  // so the record number in the input picks one of its own records.
  for (const comms::DropFileKind& kind : comms::DropFileKinds()) {
    for (const char* name : kind.Files)
      if (name) Put(name, data, size);
    Run(kind.Read);
  }
  return 0;
}
