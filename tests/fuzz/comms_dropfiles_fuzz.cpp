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
  static const char* const textFiles[] = {"door.sys",   "sfdoors.dat", "dorinfo1.def", "callinfo.bbs",
                                          "tribbs.sys", "CHAIN.TXT",   "door32.sys"};
  for (const char* name : textFiles) Put(name, data, size);
  // PCBOARD.SYS is the first 128 bytes; USERS all of it, so the record number in the input picks
  // one of its own records.
  Put("pcboard.sys", data, size < 128 ? size : 128);
  Put("users", data, size);

  Run(comms::ReadDoorSys);
  Run(comms::ReadSfdoorsDat);
  Run(comms::ReadDorinfoDef);
  Run(comms::ReadCallinfoBbs);
  Run(comms::ReadTribbsSys);
  Run(comms::ReadChainTxt);
  Run(comms::ReadPcboardSys);
  Run(comms::ReadDoor32Sys);
  return 0;
}
