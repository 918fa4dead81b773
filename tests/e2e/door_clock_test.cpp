// The wall clock stepping under a call (a clock put right, the end of summer time): the built door
// under libfaketime, which moves the time of day alone while the monotonic clock runs on, as the
// kernel does. libfaketime is preloaded, so only a dynamically linked glimbar can be tried.
#include <elf.h>

#include <cstdlib>
#include <fstream>

#include "e2e/glimbar_e2e.h"

namespace e2e {
namespace {

constexpr int START_MS = 10000;
constexpr int EXIT_MS = 10000;

std::string FakeTimeLibrary() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1", "/usr/local/lib/faketime/libfaketime.so.1"})
    if (access(path, R_OK) == 0) return path;
  return "";
}

// True when the program asks for a dynamic loader (a PT_INTERP header), so a preload reaches it.
bool DynamicallyLinked(const char* program) {
  std::ifstream in(program, std::ios::binary);
  Elf64_Ehdr eh{};
  if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh) || eh.e_ident[EI_CLASS] != ELFCLASS64) return false;
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    in.seekg(static_cast<std::streamoff>(eh.e_phoff + static_cast<Elf64_Off>(i) * eh.e_phentsize));
    if (!in.read(reinterpret_cast<char*>(&ph), sizeof ph)) return false;
    if (ph.p_type == PT_INTERP) return true;
  }
  return false;
}

// The faked time, changed while the door runs: written whole and renamed into place, so the
// library never reads half of it.
void SetFakeTime(const std::string& file, const std::string& setting) {
  {
    std::ofstream out(file + ".new");
    out << setting << "\n";
  }
  std::rename((file + ".new").c_str(), file.c_str());
}

struct StepCase {
  const char* Name;
  const char* Tz;
  const char* Before;  // libfaketime's setting at the start ("@" + seconds since 1970 starts there)
  const char* After;   // and once the menu is up
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.Name; }

class ClockSteps : public ::testing::TestWithParam<StepCase> {};

// The caller's 45 minutes are whole after the step: the bar still moves and ENTER still hands the
// choice over, where "Sorry, your time has expired!" used to end the call at the next key.
TEST_P(ClockSteps, ACallGoesOnAfterTheTimeOfDayStepped) {
  const StepCase& c = GetParam();
  const std::string library = FakeTimeLibrary();
  if (library.empty()) GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
  if (!DynamicallyLinked(GLIMBAR_BIN))
    GTEST_SKIP() << "glimbar is linked statically, where a preloaded libfaketime cannot reach it "
                    "(a build with -DGLIM_STATIC=OFF runs this test)";
  Bbs bbs;
  bbs.Write();
  const std::string setting = bbs.Dir.Path + "/faketime.rc";
  SetFakeTime(setting, c.Before);
  const char* asan = std::getenv("ASAN_OPTIONS");
  Modem modem;
  Child door = support::Spawn(bbs.Door(
      {"REMOTE.CFG", "MAIN.DAT", "2"},
      {modem.Env(), "LD_PRELOAD=" + library, "FAKETIME_TIMESTAMP_FILE=" + setting, "FAKETIME_NO_CACHE=1",
       "FAKETIME_FMT=%s", "FAKETIME_DONT_FAKE_MONOTONIC=1", std::string("TZ=") + c.Tz,
       // A sanitized build wants its runtime first among the preloads; libfaketime comes first here.
       std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"}));
  ASSERT_TRUE(modem.WaitFor(Highlighted(1), START_MS)) << door.StderrOut;
  ASSERT_TRUE(modem.WaitFor(FirstPictureEnd(), START_MS));

  SetFakeTime(setting, c.After);
  const auto layout = support::demo::Layout();
  const int down = layout.Buttons.at(0).Down;
  modem.Send("\x1b[B");
  ASSERT_TRUE(modem.WaitFor(Highlighted(down), 5000)) << door.StderrOut;
  modem.Send("\r");
  EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
  modem.ReadToEnd(500);
  EXPECT_EQ(modem.In.find("Sorry, your time has expired!"), std::string::npos);
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(down));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ClockSteps,
    ::testing::Values(StepCase{"BackTenSeconds", "UTC", "+0", "-10"},
                      // 02:59:50 CEST, then 20 seconds on: 02:00:10 CET, the time of day an hour back.
                      StepCase{"SummerTimeEnds", "Europe/Berlin", "@1792889990", "@1792890010"},
                      StepCase{"ForwardAnHour", "UTC", "+0", "+3600"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace e2e
