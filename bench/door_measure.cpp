// Whole-program measurements of glimbar and glimset on the demo BBS. Each figure is printed next
// to a baseline measured in the same run on the same machine, and the summary at the end sets each
// ratio beside its target; nothing here passes or fails.
//
//   door_measure [--idle-seconds N] [--runs N]
//
// The waits at the menu last GLIM_BENCH_IDLE_SECONDS (default 60) unless --idle-seconds says
// otherwise; the waits in chat and mouse mode GLIM_BENCH_EXTRAS_SECONDS (default 10).
//
// 1. start to the caller holding the whole first menu, against `cat` of the same bytes into a pty;
// 2. peak resident memory of a remote call and of a local call on a terminal (tmux);
// 3. bytes written to the sysop's terminal for one highlight move;
// 4. caller's key to the repaint at the caller, against a bare pty echo round trip;
// 5. system calls per caller key at the menu (strace -c -f, a run with keys less one without);
// 6. wake-ups and CPU while the door waits at the menu (remote headless, remote and local on a
//    terminal, all three at once), and in chat and with the mouse on (both at once);
// 7. glimset's start to its first paint, against a minimal ncursesw program painting 80 x 25;
// 8. write() calls on the COM line for the first paint.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "measure_support.h"
#include "support/bbstree.h"
#include "support/pty.h"
#include "support/tmux.h"

namespace {

using bench::AddTarget;
using bench::Clock;
using bench::Fmt;
using bench::Median;
using bench::Modem;
using bench::Ms;
using bench::Paint;

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct Demo : bench::Tree {
  Demo() : Tree("door_measure", "demo tree", support::DemoTree()) {}
  support::SpawnOptions Door(std::vector<std::string> params, std::vector<std::string> env = {}) const {
    return Tree::Door(GLIMBAR_BIN, std::move(params), std::move(env));
  }
};

void Section(const char* title) { std::printf("\n%s\n", title); }

// ---- the run's settings ------------------------------------------------------------------------------

int EnvSeconds(const char* name, int fallback) {
  const char* v = std::getenv(name);
  int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

// ---- /proc -------------------------------------------------------------------------------------------

// The sum of a "Name:  value" field of /proc/PID/status over every thread of the process.
long long ThreadStatusSum(pid_t pid, const std::string& field) {
  long long sum = 0;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(field + ":", 0) == 0) sum += std::atoll(line.c_str() + field.size() + 1);
  }
  closedir(d);
  return sum;
}

// Times the process has been put to sleep or taken off the CPU: each wake-up is one of these.
long long ContextSwitches(pid_t pid) {
  long long v = ThreadStatusSum(pid, "voluntary_ctxt_switches");
  long long n = ThreadStatusSum(pid, "nonvoluntary_ctxt_switches");
  return v < 0 || n < 0 ? -1 : v + n;
}

// The peak resident set of a running process, in KB (VmHWM).
long PeakRssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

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

// ---- 1. start to the whole first menu ------------------------------------------------------------

// The first paint's bytes: what the caller has once the door sits waiting for the first key.
std::string FirstPaint(const Demo& demo) {
  Modem modem;
  return bench::FirstPaint(modem, demo.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}), 10000);
}

double StartToMenuMs(Demo& demo, std::size_t bytes) {
  demo.Reset();
  Modem modem;
  return bench::StartToMenuMs(modem, demo.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}), bytes, 10000);
}

// One write() of the bytes into a pty's slave, until all of them have been read at the master.
// The reader is running before the clock starts.
double OneWriteMs(const std::string& bytes) {
  support::Pty pty = support::OpenPty();
  int slave = bench::OpenRawSlave(pty.SlavePath);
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

// ---- 2. peak memory --------------------------------------------------------------------------------

// A remote call, headless: the menu, one move; the peak resident set just before ENTER ends it.
long RemoteCallPeakKb(Demo& demo) {
  demo.Reset();
  Modem modem;
  support::Child door = support::Spawn(demo.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
  if (!modem.WaitFor(Paint(1, true), 0, 10000)) return -1;
  std::size_t mark = modem.In.size();
  support::WriteAll(modem.Line.Master, "\x1b[B");
  if (!modem.WaitFor(Paint(2, true), mark, 5000)) return -1;
  long kb = PeakRssKb(door.Pid);
  support::WriteAll(modem.Line.Master, "\r");
  support::ReadQuiet(modem.Line.Master, modem.In, 300, 5000);
  door.Wait(10000);
  return kb;
}

// A local call in a tmux pane: the menu, one move; the peak resident set before ENTER ends it.
long LocalCallPeakKb(Demo& demo, std::string* why) {
  if (!support::Tmux::Available()) {
    *why = "tmux is not installed";
    return -1;
  }
  demo.Reset();
  support::Tmux pane(demo.Door({"LOCAL.CFG", "MAIN.DAT", "1"}));
  if (!pane.Started() || !pane.WaitFor("Scan", 10000)) {
    *why = "the door did not paint in tmux";
    return -1;
  }
  pane.Keys({"Down"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  long kb = PeakRssKb(pane.PanePid());
  pane.Keys({"Enter"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return kb;
}

// ---- 3. the sysop's terminal -----------------------------------------------------------------------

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

// ---- 4. key to repaint ---------------------------------------------------------------------------

// Keys alternately down and up, each after the repaint of the one before.
std::vector<double> SendKeys(Modem& modem, int keys) { return bench::SendKeys(modem, keys, "B", "A"); }

std::vector<double> KeyToRepaintMs(Demo& demo, int samples) {
  demo.Reset();
  Modem modem;
  support::Child door = support::Spawn(demo.Door({"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
  std::vector<double> out;
  if (!modem.WaitFor(Paint(1, true), 0, 10000)) return out;
  support::ReadQuiet(modem.Line.Master, modem.In, 200, 3000);
  out = SendKeys(modem, samples);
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
    int fd = bench::OpenRawSlave(pty.SlavePath);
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

// ---- 5. system calls per key -------------------------------------------------------------------------

// A traced remote call: the menu, then keys, then the caller hangs up.
bool TracedCall(Demo& demo, const std::string& strace, int keys, std::map<std::string, long>* counts) {
  return bench::TracedCall(demo, GLIMBAR_BIN, strace, keys, "B", "A", counts);
}

// System calls per key: a call with keys less the same call without, per key. Prints the calls
// that make up the difference.
double SyscallsPerKey(Demo& demo, int keys, std::string* why) {
  std::string strace = bench::FindStrace();
  if (strace.empty()) {
    *why = "strace is not installed";
    return -1;
  }
  std::map<std::string, long> none, some;
  if (!TracedCall(demo, strace, 0, &none) || !TracedCall(demo, strace, keys, &some)) {
    *why = "the traced door did not run (strace may not trace here)";
    return -1;
  }
  long total = 0;
  std::string parts;
  for (const auto& [name, n] : some) {
    long d = n - (none.count(name) ? none.at(name) : 0);
    total += d;
    if (d * 20 >= keys) parts += " " + name + Fmt(" %.1f", static_cast<double>(d) / keys);
  }
  std::printf("  per key:%s\n", parts.c_str());
  return static_cast<double>(total) / keys;
}

// ---- 6. waiting at the menu ------------------------------------------------------------------------

struct Waiter {
  std::string Name;
  std::unique_ptr<Modem> Line;  // the caller's modem, none on a local call
  support::Child Door;
  long long Switches = 0;
  double Cpu = 0;
  bool Ready = false;
};

// Leaves every call alone for the same seconds, after its first paint and terminal set-up have
// settled: the door's wake-ups (context switches) and CPU time in that span. Only reads here:
// nothing a door waits for is sent.
void LeaveAlone(std::vector<Waiter>& w, int seconds) {
  for (auto& x : w) {
    if (x.Line) support::ReadQuiet(x.Line->Line.Master, x.Line->In, 300, 3000);
    if (x.Door.Console >= 0) x.Door.Drain(300);
  }
  for (auto& x : w) {
    x.Switches = ContextSwitches(x.Door.Pid);
    x.Cpu = CpuMs(x.Door.Pid);
  }
  auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    for (auto& x : w) {
      if (x.Line) support::ReadQuiet(x.Line->Line.Master, x.Line->In, 1, 5);
      if (x.Door.Console >= 0) x.Door.Drain(1, 5);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  for (auto& x : w) {
    long long after = ContextSwitches(x.Door.Pid);
    x.Switches = after < 0 || x.Switches < 0 ? -1 : after - x.Switches;
    x.Cpu = CpuMs(x.Door.Pid) - x.Cpu;
    if (x.Switches < 0) x.Ready = false;
  }
  // A remote call ends with the caller hanging up, a local one with ENTER on the highlighted button.
  for (auto& x : w) {
    if (x.Line)
      x.Line->HangUp();
    else
      x.Door.Type("\r");
    x.Door.Wait(10000);
  }
}

Waiter StartCall(Demo& demo, std::string name, bool remote, bool terminal, const char* layout = "MAIN.DAT") {
  Waiter w;
  w.Name = std::move(name);
  support::SpawnOptions o;
  if (remote) {
    w.Line = std::make_unique<Modem>();
    o = demo.Door({"REMOTE.CFG", layout, "2"}, {w.Line->Env()});
  } else {
    o = demo.Door({"LOCAL.CFG", layout, "1"});
  }
  o.ConsoleOnPty = terminal;
  w.Door = support::Spawn(o);
  w.Ready = w.Line ? w.Line->WaitFor(Paint(1, true), 0, 10000) : w.Door.WaitConsole("Scan", 10000);
  return w;
}

// The three kinds of call at the menu at once.
std::vector<Waiter> WaitAtMenu(Demo& demo, int seconds) {
  demo.Reset();
  std::vector<Waiter> w;
  w.push_back(StartCall(demo, "remote call, headless", true, false));
  w.push_back(StartCall(demo, "remote call, on a terminal", true, true));
  w.push_back(StartCall(demo, "local call, on a terminal", false, true));
  LeaveAlone(w, seconds);
  return w;
}

// Chat (the sysop's F10 on a remote call) and the menu of a layout with the mouse on (a local call
// on a terminal), at once. The mouse call is named by whether the door switched reporting on.
std::vector<Waiter> WaitInExtras(Demo& demo, int seconds) {
  demo.Reset();
  support::LayoutDesc mouse = support::demo::Layout();
  mouse.MouseFlag = "Y";
  {
    std::ofstream f(demo.Dir.Path + "/" + support::demo::DOOR_DIR + "/MOUSE.DAT", std::ios::binary);
    f << support::LayoutBytes(mouse);
  }
  std::vector<Waiter> w;
  w.push_back(StartCall(demo, "chat, remote call on a terminal", true, true));
  if (w[0].Ready) {
    std::size_t mark = w[0].Line->In.size();
    w[0].Door.Drain(200);
    w[0].Door.Type("\x1b[21~");  // F10 under xterm-256color
    w[0].Ready = w[0].Line->WaitFor(" Chat Mode ", mark, 3000) ||
                 w[0].Line->In.find("Chat mode entered", mark) != std::string::npos;
    if (!w[0].Ready) w[0].Name += " (F10 started no chat)";
  }
  w.push_back(StartCall(demo, "mouse mode, local call on a terminal", false, true, "MOUSE.DAT"));
  w[1].Door.Drain(300);
  const std::string& out = w[1].Door.ConsoleOut;
  bool reporting = out.find("\x1b[?1000h") != std::string::npos ||
                   out.find("\x1b[?1002h") != std::string::npos ||
                   out.find("\x1b[?1003h") != std::string::npos || out.find(";1000h") != std::string::npos;
  if (!reporting) w[1].Name += " (mouse reporting never switched on)";
  LeaveAlone(w, seconds);
  return w;
}

// ---- 7. glimset's first paint --------------------------------------------------------------------------

// Medians of the two programs' first paints, run by turns so that a busy machine slows both alike.
std::pair<double, double> MedianFirstPaintsMs(const Demo& demo, const std::vector<std::string>& one,
                                              const std::vector<std::string>& two, int runs,
                                              std::size_t* oneBytes, std::size_t* twoBytes) {
  *oneBytes = *twoBytes = 0;
  if (bench::FirstPaintMs(demo, one, oneBytes) < 0 || bench::FirstPaintMs(demo, two, twoBytes) < 0)
    return {-1, -1};
  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    a.push_back(bench::FirstPaintMs(demo, one, oneBytes));
    b.push_back(bench::FirstPaintMs(demo, two, twoBytes));
  }
  return {bench::MedianOfAll(a), bench::MedianOfAll(b)};
}

// ---- 8. write() calls ----------------------------------------------------------------------------

double EpochSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Writes on the COM line's descriptor that began before the caller held the whole first menu;
// -1 when strace is missing or cannot trace here.
int FirstPaintWrites(Demo& demo, std::size_t bytes, std::string* why) {
  std::string strace = bench::FindStrace();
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

// ---- the measures, in the order they run ------------------------------------------------------------

// What each measure is given: the demo, the first paint's bytes, and the run's settings.
struct Run {
  Demo& Tree;
  const std::string& FirstPaint;
  int Runs;
  int IdleSeconds;
  int ExtrasSeconds;
};

void MeasureStartToMenu(Run& run) {
  Section("Start to the caller holding the whole first menu");
  const std::string& paint = run.FirstPaint;
  std::string paintFile = run.Tree.Dir.Path + "/first-paint.bin";
  {
    std::ofstream f(paintFile, std::ios::binary);
    f << paint;
  }
  std::vector<double> door, cat, push;
  for (int i = 0; i < run.Runs; ++i) {
    door.push_back(StartToMenuMs(run.Tree, paint.size()));
    cat.push_back(bench::CatIntoPtyMs(paintFile, paint.size(), 10));
    push.push_back(OneWriteMs(paint));
  }
  double d = Median(door), c = Median(cat), p = Median(push);
  std::printf("  first paint                               %zu bytes\n", paint.size());
  std::printf("  start to whole menu (median of %d)        %.3f ms\n", run.Runs, d);
  std::printf("  cat of the same bytes into a pty          %.3f ms\n", c);
  std::printf("  (one write of them through a pty          %.3f ms)\n", p);
  std::printf("  ratio                                     %.2f\n", c > 0 ? d / c : 0);
  AddTarget("start -> whole first menu, vs cat into a pty", Fmt("%.2f ms vs %.2f ms", d, c),
            c > 0 ? d / c : -1, 1.2, "x");
}

void MeasurePeakMemory(Run& run) {
  Section("Peak resident memory");
  long remoteKb = RemoteCallPeakKb(run.Tree);
  std::string why;
  long localKb = LocalCallPeakKb(run.Tree, &why);
  std::printf("  remote call, headless (menu, a move)      %.2f MB\n",
              static_cast<double>(remoteKb) / 1024.0);
  if (localKb >= 0)
    std::printf("  local call in tmux (menu, a move)         %.2f MB\n",
                static_cast<double>(localKb) / 1024.0);
  else
    std::printf("  local call in tmux: not measured: %s\n", why.c_str());
  AddTarget("peak RSS, remote call", Fmt("%.2f MB", remoteKb / 1024.0), remoteKb / 1024.0, 2, "MB");
  AddTarget("peak RSS, local call on a terminal", localKb >= 0 ? Fmt("%.2f MB", localKb / 1024.0) : why,
            localKb >= 0 ? localKb / 1024.0 : -1, 3, "MB");
}

void MeasureTerminalBytes(Run& run) {
  Section("Bytes to the sysop's terminal for one highlight move (local call)");
  std::string move = BytesForOneMove(run.Tree);
  std::printf("  one move of the bar                       %zu bytes\n", move.size());
}

void MeasureKeyToRepaint(Run& run) {
  Section("Caller's key to the repaint at the caller");
  std::vector<double> key = KeyToRepaintMs(run.Tree, 200), echo = EchoRoundTripMs(200);
  double k = Median(key), e = Median(echo);
  std::printf("  key to repaint, median of %zu               %.3f ms (90th percentile %.3f)\n", key.size(), k,
              Percentile(key, 0.9));
  std::printf("  bare pty echo round trip, median          %.3f ms\n", e);
  std::printf("  ratio                                     %.2f\n", e > 0 ? k / e : 0);
  AddTarget("caller's key -> repaint, vs pty echo (median)", Fmt("%.3f ms vs %.3f ms", k, e),
            e > 0 ? k / e : -1, 1.5, "x");
}

void MeasureSyscallsPerKey(Run& run) {
  Section("System calls per caller key at the menu (strace -c -f, 100 keys less none)");
  std::string why;
  double perKey = SyscallsPerKey(run.Tree, 100, &why);
  if (perKey >= 0)
    std::printf("  system calls per key                      %.1f\n", perKey);
  else
    std::printf("  not measured: %s\n", why.c_str());
  AddTarget("system calls per caller key", perKey >= 0 ? Fmt("%.1f", perKey) : why, perKey, 8, "calls");
}

void MeasureWaitAtMenu(Run& run) {
  int idleSeconds = run.IdleSeconds;
  Section("Waiting at the menu (three calls at once)");
  std::printf("  %d s left alone ...\n", idleSeconds);
  std::fflush(stdout);
  std::vector<Waiter> waits = WaitAtMenu(run.Tree, idleSeconds);
  for (const auto& w : waits) {
    if (!w.Ready) {
      std::printf("  %-28s did not paint; not measured\n", w.Name.c_str());
      continue;
    }
    std::printf("  %-28s %lld wake-ups, %.2f ms CPU\n", w.Name.c_str(), w.Switches, w.Cpu);
    // The targets are for a minute: scaled when the span was shortened.
    double scale = 60.0 / idleSeconds;
    std::string span = idleSeconds == 60 ? "" : Fmt(" in %.0f s", idleSeconds);
    AddTarget("wake-ups at the menu per 60 s, " + w.Name, Fmt("%.0f", static_cast<double>(w.Switches)) + span,
              static_cast<double>(w.Switches) * scale, 2, "");
    AddTarget("CPU at the menu per 60 s, " + w.Name, Fmt("%.2f ms", w.Cpu) + span, w.Cpu * scale, 2, "ms");
  }
}

void MeasureWaitInExtras(Run& run) {
  int extrasSeconds = run.ExtrasSeconds;
  Section("Waiting in chat and in mouse mode (two calls at once)");
  std::printf("  %d s left alone ...\n", extrasSeconds);
  std::fflush(stdout);
  for (const auto& w : WaitInExtras(run.Tree, extrasSeconds)) {
    if (!w.Ready) {
      std::printf("  %s: not measured\n", w.Name.c_str());
      continue;
    }
    std::printf("  %-36s %lld wake-ups, %.2f ms CPU\n", w.Name.c_str(), w.Switches, w.Cpu);
    AddTarget("CPU in " + w.Name.substr(0, w.Name.find(',')) + Fmt(", per %.0f s", extrasSeconds),
              Fmt("%.0f wake-ups", static_cast<double>(w.Switches)), w.Cpu, 10, "ms");
  }
}

void MeasureEditorFirstPaint(Run& run) {
  Section("glimset's start to its first paint (80 x 25 pty, xterm-256color)");
  std::size_t setBytes = 0, minBytes = 0;
  auto [set, min] = MedianFirstPaintsMs(run.Tree, {GLIMSET_BIN, "MAIN.DAT"}, {NCURSES_PAINT_BIN}, run.Runs,
                                        &setBytes, &minBytes);
  std::printf("  glimset MAIN.DAT (median of %d)           %.3f ms, %zu bytes\n", run.Runs, set, setBytes);
  std::printf("  minimal ncursesw program, 80 x 25         %.3f ms, %zu bytes\n", min, minBytes);
  std::printf("  ratio                                     %.2f\n", min > 0 ? set / min : 0);
  AddTarget("glimset start -> first paint, vs minimal ncursesw", Fmt("%.2f ms vs %.2f ms", set, min),
            set > 0 && min > 0 ? set / min : -1, 1.3, "x");
}

void MeasureFirstPaintWrites(Run& run) {
  Section("write() calls on the COM line for the first paint");
  std::string why;
  int writes = FirstPaintWrites(run.Tree, run.FirstPaint.size(), &why);
  if (writes >= 0)
    std::printf("  writes for %zu bytes                      %d\n", run.FirstPaint.size(), writes);
  else
    std::printf("  not measured: %s\n", why.c_str());
}

void PrintSummary() {
  Section("Summary: each figure beside its target (a report, never a failure)");
  for (const auto& t : bench::targets) {
    std::string value = t.Value < 0     ? "-"
                        : t.Unit == "x" ? Fmt("%.2f x", t.Value)
                                        : Fmt("%.2f", t.Value) + " " + t.Unit;
    std::string limit = t.Unit == "x" ? Fmt("<= %.1f x", t.Limit) : Fmt("<= %.0f", t.Limit) + " " + t.Unit;
    const char* mark = t.Value < 0 ? "not measured" : t.Value <= t.Limit ? "met" : "NOT met";
    std::printf("  %-58s %-26s %-12s %-12s %s\n", t.Measure.c_str(), t.Figure.c_str(), value.c_str(),
                limit.c_str(), mark);
  }
}

// A new measure is one function above and one line here.
constexpr void (*MEASURES[])(Run&) = {
    MeasureStartToMenu,  MeasurePeakMemory,       MeasureTerminalBytes,
    MeasureKeyToRepaint, MeasureSyscallsPerKey,   MeasureWaitAtMenu,
    MeasureWaitInExtras, MeasureEditorFirstPaint, MeasureFirstPaintWrites,
};

}  // namespace

int main(int argc, char** argv) {
  int idleSeconds = EnvSeconds("GLIM_BENCH_IDLE_SECONDS", 60), runs = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--idle-seconds") idleSeconds = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--runs") runs = std::max(3, std::atoi(argv[i + 1]));
  }
  Demo demo;
  std::printf("glimbar on the demo BBS: %s\n", GLIMBAR_BIN);

  std::string paint = FirstPaint(demo);
  if (paint.empty()) {
    std::printf("the door sent nothing to the caller; no measurements\n");
    return 0;
  }
  Run run{demo, paint, runs, idleSeconds, EnvSeconds("GLIM_BENCH_EXTRAS_SECONDS", 10)};
  for (auto measure : MEASURES) measure(run);
  PrintSummary();
  return 0;
}
