// Whole-program measurements of glimbar on the demo BBS. Each figure is printed next to a
// baseline measured in the same run on the same machine; nothing here passes or fails.
//
//   door_measure [--idle-seconds N] [--runs N]
//
// 1. write() calls on the COM line for the first paint (strace, when it is installed);
// 2. start to the caller holding the whole first menu, against one write of the same bytes
//    through a pseudo-terminal and against the door's own process start;
// 3. caller's key to the repaint at the caller, against a bare pty echo round trip;
// 4. CPU used while the door waits at the menu;
// 5. peak resident memory of a whole call;
// 6. bytes written to the sysop's terminal for one highlight move.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bbstree.h"
#include "support/pty.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct Demo {
  support::TempTree Dir;
  Demo() {
    std::string error = support::WriteTree(Dir.Path, support::DemoTree());
    if (!error.empty()) {
      std::fprintf(stderr, "door_measure: %s\n", error.c_str());
      std::exit(1);
    }
  }
  support::SpawnOptions Door(std::vector<std::string> params, std::vector<std::string> env = {}) const {
    support::SpawnOptions o;
    o.Argv = {GLIMBAR_BIN};
    o.Argv.insert(o.Argv.end(), params.begin(), params.end());
    o.Env = {"GLIMBAR_DRIVE_C=" + Dir.Path};
    o.Env.insert(o.Env.end(), env.begin(), env.end());
    o.Cwd = Dir.Path + "/" + support::demo::DOOR_DIR;
    return o;
  }
  void Reset() {
    std::remove((Dir.Path + "/RG/MENUS/DOIT1.MNU").c_str());
    std::remove((Dir.Path + "/RG/MENUS/DOIT2.MNU").c_str());
  }
};

// The caller's modem on the master side of a pseudo-terminal.
struct Modem {
  support::Pty Line = support::OpenPty();
  std::string In;
  ~Modem() { HangUp(); }
  std::string Env() const { return "GLIMBAR_COM1=" + Line.SlavePath; }
  // Reads until at least n bytes have come; false at the deadline.
  bool ReadAtLeast(std::size_t n, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (In.size() < n) {
      if (Clock::now() > end) return false;
      support::ReadQuiet(Line.Master, In, 1, 50);
    }
    return true;
  }
  bool WaitFor(const std::string& needle, std::size_t from, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (In.find(needle, from) == std::string::npos) {
      if (Clock::now() > end) return false;
      struct pollfd p {
        Line.Master, POLLIN, 0
      };
      poll(&p, 1, 50);
      support::ReadQuiet(Line.Master, In, 0, 50);
    }
    return true;
  }
  void HangUp() {
    if (Line.Master >= 0) close(Line.Master);
    Line.Master = -1;
  }
};

std::string Paint(int n, bool high) {
  auto layout = support::demo::Layout();
  const auto& b = layout.Buttons.at(static_cast<std::size_t>(n - 1));
  int attr = high ? b.HighFg | b.HighBg << 4 : b.NormalFg | b.NormalBg << 4;
  return "\x1b[" + std::to_string(b.Y) + ";" + std::to_string(b.X) + "H" + support::AnsiColor(attr) + b.Title;
}

void Section(const char* title) { std::printf("\n%s\n", title); }

// ---- 2. start to the whole first menu ------------------------------------------------------------

// The first paint's bytes: what the caller has once the door sits waiting for the first key.
std::string FirstPaint(const Demo& demo) {
  Modem modem;
  support::Child door = support::Spawn(demo.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
  modem.WaitFor(Paint(1, true), 0, 10000);
  support::ReadQuiet(modem.Line.Master, modem.In, 500, 5000);
  modem.HangUp();
  door.Wait(10000);
  return modem.In;
}

double StartToMenuMs(Demo& demo, std::size_t bytes) {
  demo.Reset();
  Modem modem;
  auto t0 = Clock::now();
  support::Child door = support::Spawn(demo.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
  bool ok = modem.ReadAtLeast(bytes, 10000);
  double ms = Ms(Clock::now() - t0);
  modem.HangUp();
  door.Wait(10000);
  return ok ? ms : -1;
}

// The door started with no parameters (it prints its message and ends at once), waited for
// without polling: the cost of starting the program itself.
double ProcessStartMs(const Demo& demo) {
  std::string drive = "GLIMBAR_DRIVE_C=" + demo.Dir.Path;
  char* argv[] = {const_cast<char*>(GLIMBAR_BIN), nullptr};
  char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LANG=C.UTF-8"),
                  const_cast<char*>(drive.c_str()), nullptr};
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execve(argv[0], argv, envp);
    _exit(127);
  }
  waitpid(pid, nullptr, 0);
  return Ms(Clock::now() - t0);
}

// One write() of the bytes into a pty's slave, until all of them have been read at the master.
// The reader is running before the clock starts.
double OneWriteMs(const std::string& bytes) {
  support::Pty pty = support::OpenPty();
  int slave = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY);
  struct termios t {};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  Clock::time_point done{};
  std::thread reader([&] {
    std::string got;
    while (got.size() < bytes.size()) {
      struct pollfd p {
        pty.Master, POLLIN, 0
      };
      if (poll(&p, 1, 5000) <= 0) break;
      support::ReadQuiet(pty.Master, got, 0, 50);
    }
    done = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto t0 = Clock::now();
  (void)!write(slave, bytes.data(), bytes.size());
  reader.join();
  close(slave);
  close(pty.Master);
  return Ms(done - t0);
}

// ---- 3. key to repaint ---------------------------------------------------------------------------

std::vector<double> KeyToRepaintMs(Demo& demo, int samples) {
  demo.Reset();
  Modem modem;
  support::Child door = support::Spawn(demo.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
  std::vector<double> out;
  if (!modem.WaitFor(Paint(1, true), 0, 10000)) return out;
  support::ReadQuiet(modem.Line.Master, modem.In, 200, 3000);
  // Down from button 1 to 2, then up again: each key repaints the two buttons.
  for (int i = 0; i < samples; ++i) {
    bool down = i % 2 == 0;
    std::string want = down ? Paint(1, false) + Paint(2, true) : Paint(2, false) + Paint(1, true);
    std::size_t mark = modem.In.size();
    auto t0 = Clock::now();
    support::WriteAll(modem.Line.Master, down ? "B" : "A");
    if (!modem.WaitFor(want, mark, 5000)) break;
    out.push_back(Ms(Clock::now() - t0));
  }
  modem.HangUp();
  door.Wait(10000);
  return out;
}

// A process that echoes every byte of a pty's slave back: the bare round trip a door's key and
// reply cannot beat.
std::vector<double> EchoRoundTripMs(int samples) {
  support::Pty pty = support::OpenPty();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY);
    struct termios t {};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    char c;
    for (;;) {
      struct pollfd p {
        fd, POLLIN, 0
      };
      if (poll(&p, 1, 10000) <= 0) _exit(0);
      if (read(fd, &c, 1) != 1) _exit(0);
      if (write(fd, &c, 1) != 1) _exit(0);
    }
  }
  std::vector<double> out;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the echo opens its end
  std::string got;
  for (int i = 0; i < samples; ++i) {
    got.clear();
    auto t0 = Clock::now();
    support::WriteAll(pty.Master, "x");
    if (!support::ReadUntil(pty.Master, got, "x", 5000)) break;
    out.push_back(Ms(Clock::now() - t0));
  }
  close(pty.Master);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return out;
}

// ---- 4. CPU while waiting ------------------------------------------------------------------------

// CPU time the process has used, in ms: /proc/PID/schedstat (ns) when there is one, else the
// utime and stime of /proc/PID/stat (clock ticks).
double CpuMs(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (sched >> ns) return static_cast<double>(ns) / 1e6;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double IdleCpuMs(Demo& demo, int seconds, bool console) {
  demo.Reset();
  Modem modem;
  support::SpawnOptions o = demo.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()});
  o.ConsoleOnPty = console;
  support::Child door = support::Spawn(o);
  if (!modem.WaitFor(Paint(1, true), 0, 10000)) return -1;
  support::ReadQuiet(modem.Line.Master, modem.In, 200, 3000);
  if (console) door.Drain(200);
  double before = CpuMs(door.Pid);
  auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (console) door.Drain(100, 200);
    support::ReadQuiet(modem.Line.Master, modem.In, 100, 200);
  }
  double used = CpuMs(door.Pid) - before;
  modem.HangUp();
  door.Wait(10000);
  return used;
}

// ---- 5. peak memory ------------------------------------------------------------------------------

// A whole remote call: the menu, one move, ENTER.
bool WholeRemoteCall(Demo& demo) {
  demo.Reset();
  Modem modem;
  support::Child door = support::Spawn(demo.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
  if (!modem.WaitFor(Paint(1, true), 0, 10000)) return false;
  std::size_t mark = modem.In.size();
  support::WriteAll(modem.Line.Master, "\x1b[B");
  modem.WaitFor(Paint(2, true), mark, 5000);
  support::WriteAll(modem.Line.Master, "\r");
  support::ReadQuiet(modem.Line.Master, modem.In, 2000, 10000);
  return door.Wait(10000) == 0;
}

long PeakChildKb() {
  struct rusage u {};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_maxrss;
}

// ---- 6. the sysop's terminal -----------------------------------------------------------------------

// A local call on a terminal: bytes the terminal gets for one move of the bar, and the move.
std::string BytesForOneMove(Demo& demo) {
  demo.Reset();
  support::SpawnOptions o = demo.Door({"LOCAL.CFG", "MAIN.DAT", "1"});
  o.ConsoleOnPty = true;
  support::Child door = support::Spawn(o);
  if (!door.WaitConsole("Scan", 10000)) return "";
  door.Drain(300);
  std::size_t mark = door.ConsoleOut.size();
  door.Type("\x1bOB");  // cursor down
  door.Drain(300);
  std::string move = door.ConsoleOut.substr(mark);
  door.Type("\r");
  door.Wait(10000);
  return move;
}

// ---- 1. write() calls ----------------------------------------------------------------------------

std::string FindStrace() {
  for (const char* p : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

double EpochSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Writes on the COM line's descriptor that began before the caller held the whole first menu;
// -1 when strace is missing or cannot trace here.
int FirstPaintWrites(Demo& demo, std::size_t bytes, std::string* why) {
  std::string strace = FindStrace();
  if (strace.empty()) {
    *why = "strace is not installed";
    return -1;
  }
  demo.Reset();
  Modem modem;
  std::string log = demo.Dir.Path + "/strace.log";
  support::SpawnOptions o = demo.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()});
  o.Argv.insert(o.Argv.begin(), {strace, "-ttt", "-e", "trace=openat,open,write,writev", "-o", log});
  support::Child door = support::Spawn(o);
  bool ok = modem.ReadAtLeast(bytes, 20000);
  double done = EpochSeconds();
  modem.HangUp();
  door.Wait(20000);
  if (!ok) {
    *why = "the traced door did not paint (" + door.StderrOut.substr(0, 120) + ")";
    return -1;
  }
  std::ifstream in(log);
  std::string line;
  std::string fd;
  int writes = 0;
  while (std::getline(in, line)) {
    double when = std::atof(line.c_str());
    if (fd.empty()) {
      if (line.find(modem.Line.SlavePath) != std::string::npos && line.find(" = ") != std::string::npos)
        fd = line.substr(line.rfind(" = ") + 3);
      continue;
    }
    if (when > done) break;
    if (line.find(" write(" + fd + ",") != std::string::npos ||
        line.find(" writev(" + fd + ",") != std::string::npos)
      ++writes;
  }
  if (fd.empty()) {
    *why = "the COM line's open was not in the trace";
    return -1;
  }
  return writes;
}

}  // namespace

int main(int argc, char** argv) {
  int idleSeconds = 10, runs = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--idle-seconds") idleSeconds = std::atoi(argv[i + 1]);
    if (a == "--runs") runs = std::max(3, std::atoi(argv[i + 1]));
  }
  Demo demo;
  std::printf("glimbar on the demo BBS: %s\n", GLIMBAR_BIN);

  std::string paint = FirstPaint(demo);
  if (paint.empty()) {
    std::printf("the door sent nothing to the caller; no measurements\n");
    return 0;
  }

  Section("Start to the caller holding the whole first menu");
  std::vector<double> door, start, push;
  for (int i = 0; i < runs; ++i) {
    door.push_back(StartToMenuMs(demo, paint.size()));
    start.push_back(ProcessStartMs(demo));
    push.push_back(OneWriteMs(paint));
  }
  double d = Median(door), s = Median(start), p = Median(push);
  std::printf("  first paint                               %zu bytes\n", paint.size());
  std::printf("  start to whole menu (median of %d)        %.3f ms\n", runs, d);
  std::printf("  door process start (no parameters)        %.3f ms\n", s);
  std::printf("  one write of the same bytes through a pty %.3f ms\n", p);
  std::printf("  (start to menu - process start) / write   %.2f\n", p > 0 ? (d - s) / p : 0);
  std::printf("  start to menu / (1.2 x write + start)     %.2f\n", (d) / (1.2 * p + s));

  Section("Peak resident memory of a whole call");
  bool whole = WholeRemoteCall(demo);
  long remoteKb = PeakChildKb();
  std::printf("  remote call, headless (menu, a move, ENTER)%s   %.2f MB\n",
              whole ? "" : " [did not end with 0]", static_cast<double>(remoteKb) / 1024.0);

  Section("Bytes to the sysop's terminal for one highlight move (local call)");
  std::string move = BytesForOneMove(demo);
  std::printf("  one move of the bar                       %zu bytes\n", move.size());
  long localKb = PeakChildKb();
  if (localKb > remoteKb)
    std::printf("  peak memory with the terminal in use      %.2f MB\n",
                static_cast<double>(localKb) / 1024.0);

  Section("Caller's key to the repaint at the caller");
  std::vector<double> key = KeyToRepaintMs(demo, 200), echo = EchoRoundTripMs(200);
  double k = Median(key), e = Median(echo);
  std::printf("  key to repaint, median of %zu               %.3f ms (90th percentile %.3f)\n", key.size(), k,
              Percentile(key, 0.9));
  std::printf("  bare pty echo round trip, median          %.3f ms\n", e);
  std::printf("  ratio                                     %.2f\n", e > 0 ? k / e : 0);

  Section("CPU while the door waits at the menu");
  double headless = IdleCpuMs(demo, idleSeconds, false);
  double withConsole = IdleCpuMs(demo, idleSeconds, true);
  std::printf("  %d s waiting, headless                     %.2f ms CPU\n", idleSeconds, headless);
  std::printf("  %d s waiting, on a terminal                %.2f ms CPU\n", idleSeconds, withConsole);

  Section("write() calls on the COM line for the first paint");
  std::string why;
  int writes = FirstPaintWrites(demo, paint.size(), &why);
  if (writes >= 0)
    std::printf("  writes for %zu bytes                      %d\n", paint.size(), writes);
  else
    std::printf("  not measured: %s\n", why.c_str());
  return 0;
}
