// Whole-program measurements of glimbar on three BBS trees, each ratio against a baseline measured
// in the same run, by turns, so a busy machine slows both sides alike; nothing passes or fails.
//
//   trees_measure [--runs N] [--keys N] [--paint-only]
//
// --paint-only measures glimset's first paint alone (section 3), for a quick before and after.
// GLIM_BENCH_GLIMBAR and GLIM_BENCH_GLIMSET name other builds of the two programs (an older one,
// to set before beside after).
// The trees: the demo BBS; the demo with its data directory on disk as "data" where the layout and
// the configuration say "DATA" (every name there is then found by the look-up that ignores case);
// the demo with a 1 MB background of long lines.
//
// 1. start to the caller holding the whole first menu, against `cat` of the same bytes into a pty,
//    in each tree (and the door's CPU time beside cat's);
// 2. system calls per caller key at the menu (strace -c -f: a call with keys less one without), in
//    the demo tree and the case-differing tree;
// 3. glimset's start to its first paint, against a minimal ncursesw program painting 80 x 25, the
//    write() calls each makes for it, and (with valgrind) the instructions each runs up to it.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "measure_support.h"
#include "support/bbstree.h"
#include "support/pty.h"

namespace {

using bench::AddTarget;
using bench::Clock;
using bench::Fmt;
using bench::MedianOfAll;
using bench::Modem;
using bench::Ms;
using bench::Paint;
using bench::Total;
using bench::Tree;

// CPU time (user + system) of the children reaped so far, in ms.
double ChildrenCpuMs() {
  struct rusage u {};
  getrusage(RUSAGE_CHILDREN, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

std::string Program(const char* env, const char* built) {
  const char* v = std::getenv(env);
  return v && *v ? v : built;
}
const std::string glimbarBin = Program("GLIM_BENCH_GLIMBAR", GLIMBAR_BIN);
const std::string glimsetBin = Program("GLIM_BENCH_GLIMSET", GLIMSET_BIN);

// The demo with its data directory spelt "data" on disk; the layout still says C:\RG\DATA.
support::BbsTree CaseTree() {
  support::BbsTree t;
  const std::string data = std::string(support::demo::DATA_DIR) + "/";
  for (support::BbsFile f : support::DemoTree()) {
    if (f.Path.rfind(data, 0) == 0) f.Path = "RG/data/" + f.Path.substr(data.size());
    t.push_back(std::move(f));
  }
  return t;
}

// The demo with a background of about 1 MB in lines of about 4 KB: colour changes and shaded
// blocks, as a long piece of scrolling art has them.
support::BbsTree BigArtTree() {
  support::BbsTree t = support::DemoTree();
  std::vector<std::string> lines;
  std::size_t total = 0;
  for (int n = 0; total < (1u << 20); ++n) {
    std::string line;
    for (int piece = 0; line.size() < 4000; ++piece) {
      line += support::AnsiColor(((n + piece) % 15 + 1) | ((piece % 7) << 4));
      line += std::string(40 + piece % 23, static_cast<char>(0xb0 + piece % 3));
      line += " glimbar ";
    }
    total += line.size() + 2;
    lines.push_back(std::move(line));
  }
  support::PutFile(t, std::string(support::demo::DOOR_DIR) + "/MAIN.ANS", support::DosLines(lines));
  return t;
}

// The door on the tree, the caller on `modem`.
support::SpawnOptions Door(const Tree& tree, const Modem& modem) {
  return tree.Door(glimbarBin, {"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()});
}

// ---- 1. start to the whole first menu --------------------------------------------------------------

// What the caller has once the door sits at the menu waiting for the first key.
std::string FirstPaint(const Tree& tree) {
  tree.Reset();
  Modem modem;
  return bench::FirstPaint(modem, Door(tree, modem), 20000);
}

struct Run {
  double Ms = -1, CpuMs = -1;
};

Run StartToMenu(const Tree& tree, std::size_t bytes) {
  tree.Reset();
  Modem modem;
  double cpu0 = ChildrenCpuMs();
  double ms = bench::StartToMenuMs(modem, Door(tree, modem), bytes, 20000);
  return ms >= 0 ? Run{ms, ChildrenCpuMs() - cpu0} : Run{};
}

// `cat FILE` into a pty (bench::CatIntoPtyMs), with the CPU it took.
Run CatIntoPty(const std::string& file, std::size_t bytes) {
  double cpu0 = ChildrenCpuMs();
  double ms = bench::CatIntoPtyMs(file, bytes, 20);
  return ms >= 0 ? Run{ms, ChildrenCpuMs() - cpu0} : Run{};
}

struct StartFigures {
  std::size_t Bytes = 0;
  double Door = -1, Cat = -1, DoorCpu = -1, CatCpu = -1;
};

StartFigures StartAgainstCat(const Tree& tree, int runs) {
  StartFigures f;
  std::string paint = FirstPaint(tree);
  f.Bytes = paint.size();
  if (paint.empty()) return f;
  std::string file = tree.Dir.Path + "/first-paint.bin";
  std::ofstream(file, std::ios::binary) << paint;
  std::vector<double> door, cat, doorCpu, catCpu;
  for (int i = 0; i < runs; ++i) {
    Run d = StartToMenu(tree, paint.size());
    Run c = CatIntoPty(file, paint.size());
    door.push_back(d.Ms);
    cat.push_back(c.Ms);
    doorCpu.push_back(d.CpuMs);
    catCpu.push_back(c.CpuMs);
  }
  f.Door = MedianOfAll(door);
  f.Cat = MedianOfAll(cat);
  f.DoorCpu = MedianOfAll(doorCpu);
  f.CatCpu = MedianOfAll(catCpu);
  return f;
}

// ---- 2. system calls per key -------------------------------------------------------------------------

// A traced call of the door: the first menu, cursor down and up by turns, the hang-up.
bool TracedCall(const Tree& tree, const std::string& strace, int keys, std::map<std::string, long>* counts) {
  return bench::TracedCall(tree, glimbarBin, strace, keys, "\x1b[B", "\x1b[A", counts);
}

// System calls per key; *parts names the calls that make up the difference. *startCalls, the
// calls of the whole call without keys (start, first menu, hang-up).
double SyscallsPerKey(const Tree& tree, int keys, std::string* parts, long* startCalls) {
  std::string strace = bench::FindStrace();
  if (strace.empty()) {
    *parts = "strace is not installed";
    return -1;
  }
  std::map<std::string, long> none, some;
  if (!TracedCall(tree, strace, 0, &none) || !TracedCall(tree, strace, keys, &some)) {
    *parts = "the traced door did not run (strace may not trace here)";
    return -1;
  }
  *startCalls = Total(none);
  parts->clear();
  for (const auto& [name, n] : some) {
    long d = n - (none.count(name) ? none.at(name) : 0);
    if (d * 20 >= keys) *parts += " " + name + Fmt(" %.1f", static_cast<double>(d) / keys);
  }
  return static_cast<double>(Total(some) - Total(none)) / keys;
}

// ---- 3. glimset's first paint --------------------------------------------------------------------------

// argv (a tool and its options, then the program) started in the door's directory of the tree,
// its terminal a pty, and read until the program has sent `bytes` (or `limit` has passed).
support::Child OnPtyUntil(const Tree& tree, std::vector<std::string> argv, std::size_t bytes,
                          std::chrono::seconds limit) {
  support::SpawnOptions o;
  o.Argv = std::move(argv);
  o.Env = {"GLIMBAR_DRIVE_C=" + tree.Dir.Path};
  o.Cwd = tree.Dir.Path + "/" + support::demo::DOOR_DIR;
  o.ConsoleOnPty = true;
  support::Child c = support::Spawn(o);
  auto end = Clock::now() + limit;
  while (c.ConsoleOut.size() < bytes && Clock::now() < end && c.Console >= 0)
    support::ReadQuiet(c.Console, c.ConsoleOut, 100, 200);
  return c;
}

std::vector<std::string> Joined(std::vector<std::string> tool, const std::vector<std::string>& argv) {
  tool.insert(tool.end(), argv.begin(), argv.end());
  return tool;
}

// write() calls a program on a pty terminal makes before it has sent its first paint's bytes.
long PaintWrites(const Tree& tree, const std::vector<std::string>& argv, std::size_t bytes) {
  std::string strace = bench::FindStrace();
  if (strace.empty()) return -1;
  std::string log = tree.Dir.Path + "/strace-paint.log";
  std::remove(log.c_str());
  support::Child c = OnPtyUntil(tree, Joined({strace, "-f", "-e", "trace=write,writev", "-o", log}, argv),
                                bytes, std::chrono::seconds(10));
  support::ReadQuiet(c.Console, c.ConsoleOut, 200, 1000);
  kill(c.Pid, SIGTERM);
  c.Wait(5000);
  // Lines of the trace are written as the calls are made: every write to the terminal (standard
  // output, descriptor 1) up to here.
  std::ifstream in(log);
  long writes = 0;
  bool traced = false;
  for (std::string line; std::getline(in, line);) {
    traced = true;
    if (line.find("write(1,") != std::string::npos || line.find("writev(1,") != std::string::npos) ++writes;
  }
  return traced ? writes : -1;
}

// Instructions a program on a pty terminal runs from its start to the end of its first refresh
// (callgrind dumps its counts when wrefresh returns): the one figure here that a busy machine
// cannot move. -1 without valgrind.
long long InstructionsToFirstPaint(const Tree& tree, const std::vector<std::string>& argv,
                                   std::size_t bytes) {
  const char* valgrind = "/usr/bin/valgrind";
  if (access(valgrind, X_OK) != 0) return -1;
  std::string out = tree.Dir.Path + "/callgrind.out";
  std::remove((out + ".1").c_str());
  support::Child c = OnPtyUntil(
      tree,
      Joined({valgrind, "--tool=callgrind", "--dump-after=wrefresh", "--callgrind-out-file=" + out}, argv),
      bytes, std::chrono::seconds(60));
  // The dump is written before the refresh's bytes reach the terminal; killing the program ends
  // it before its next dump could be.
  kill(c.Pid, SIGKILL);
  c.Wait(5000);
  std::ifstream in(out + ".1");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("totals:", 0) == 0) return std::atoll(line.c_str() + 7);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 41, keys = 100;
  bool paintOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--paint-only") {
      paintOnly = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (a == "--runs") runs = std::max(3, std::atoi(argv[++i]));
    if (a == "--keys") keys = std::max(2, std::atoi(argv[++i]));
    // The trees written out and kept, to run a profiler on the door by hand.
    if (a == "--write-trees") {
      std::string dir = argv[++i], error;
      for (const auto& [name, files] :
           {std::pair{"demo", support::DemoTree()}, {"case", CaseTree()}, {"art", BigArtTree()}})
        if (error.empty()) error = support::WriteTree(dir + "/" + name, files);
      std::printf("%s\n", error.empty() ? ("trees written below " + dir).c_str() : error.c_str());
      return error.empty() ? 0 : 1;
    }
  }
  Tree demo("trees_measure", "demo tree", support::DemoTree());
  Tree cased("trees_measure", "data directory \"data\", layout \"DATA\"", CaseTree());
  Tree art("trees_measure", "1 MB background of long lines", BigArtTree());
  std::printf("glimbar: %s\nglimset: %s\n", glimbarBin.c_str(), glimsetBin.c_str());

  if (!paintOnly) {
    std::printf(
        "\nStart to the caller holding the whole first menu, against cat of the same bytes (median of %d; "
        "%d with the 1 MB background)\n",
        std::max(runs, 201), runs);
    for (const Tree* t : {&demo, &cased, &art}) {
      // The two small trees' starts are as cheap as glimset's, and as noisy: many of them.
      StartFigures f = StartAgainstCat(*t, t == &art ? runs : std::max(runs, 201));
      double ratio = f.Door > 0 && f.Cat > 0 ? f.Door / f.Cat : -1;
      std::printf("  %-44s %8zu bytes  door %7.2f ms (CPU %6.2f)  cat %7.2f ms (CPU %5.2f)  ratio %.2f\n",
                  t->Name.c_str(), f.Bytes, f.Door, f.DoorCpu, f.Cat, f.CatCpu, ratio);
      std::fflush(stdout);
      AddTarget("start -> whole first menu vs cat, " + t->Name, Fmt("%.2f ms vs %.2f ms", f.Door, f.Cat),
                ratio, t == &art ? 1.2 : 1.1, "x");
    }

    std::printf("\nSystem calls of a call with no key (start, first menu, hang-up), strace -c -f\n");
    if (std::string strace = bench::FindStrace(); !strace.empty()) {
      for (const Tree* t : {&demo, &cased, &art}) {
        std::map<std::string, long> calls;
        if (!TracedCall(*t, strace, 0, &calls)) continue;
        std::string parts;
        for (const auto& [name, n] : calls)
          if (n >= 5) parts += " " + name + " " + std::to_string(n);
        std::printf("  %-44s %5ld:%s\n", t->Name.c_str(), Total(calls), parts.c_str());
      }
    }

    std::printf(
        "\nSystem calls per caller key (ESC [ B / ESC [ A) at the menu, strace -c -f, %d keys less none\n",
        keys);
    for (const Tree* t : {&demo, &cased}) {
      std::string parts;
      long startCalls = 0;
      double perKey = SyscallsPerKey(*t, keys, &parts, &startCalls);
      if (perKey < 0) {
        std::printf("  %-44s not measured: %s\n", t->Name.c_str(), parts.c_str());
        continue;
      }
      std::printf("  %-44s %5.1f per key:%s\n", t->Name.c_str(), perKey, parts.c_str());
      std::printf("  %-44s %5ld for the call without keys\n", "", startCalls);
      std::fflush(stdout);
      AddTarget("system calls per cursor key, " + t->Name, Fmt("%.1f", perKey), perKey, 4, "calls");
    }
  }

  // A start of either program is over in 2-3 ms, so many are cheap, and they are needed: on a
  // shared machine one run's median moves by a tenth.
  const int paintRuns = std::max(runs, 201);
  std::printf("\nglimset's start to its first paint (80 x 25 pty, xterm-256color, median of %d)\n",
              paintRuns);
  std::vector<double> set, min;
  std::size_t setBytes = 0, minBytes = 0;
  const std::vector<std::string> glimset = {glimsetBin, "MAIN.DAT"}, minimal = {NCURSES_PAINT_BIN};
  if (bench::FirstPaintMs(demo, glimset, &setBytes) >= 0 &&
      bench::FirstPaintMs(demo, minimal, &minBytes) >= 0) {
    for (int i = 0; i < paintRuns; ++i) {
      set.push_back(bench::FirstPaintMs(demo, glimset, &setBytes));
      min.push_back(bench::FirstPaintMs(demo, minimal, &minBytes));
    }
  }
  double s = MedianOfAll(set), m = MedianOfAll(min);
  long setWrites = PaintWrites(demo, glimset, setBytes), minWrites = PaintWrites(demo, minimal, minBytes);
  std::printf("  glimset MAIN.DAT                             %7.2f ms, %zu bytes, %ld writes\n", s, setBytes,
              setWrites);
  std::printf("  minimal ncursesw program                     %7.2f ms, %zu bytes, %ld writes\n", m, minBytes,
              minWrites);
  AddTarget("glimset start -> first paint vs minimal ncursesw", Fmt("%.2f ms vs %.2f ms", s, m),
            s > 0 && m > 0 ? s / m : -1, 1.1, "x");
  long long setIns = InstructionsToFirstPaint(demo, glimset, setBytes),
            minIns = InstructionsToFirstPaint(demo, minimal, minBytes);
  if (setIns > 0 && minIns > 0) {
    std::printf(
        "  instructions to the end of the first refresh (callgrind): glimset %lld, minimal %lld, %.2f x\n",
        setIns, minIns, static_cast<double>(setIns) / minIns);
    AddTarget("glimset start -> first paint vs minimal ncursesw, instructions",
              Fmt("%.2f M vs %.2f M", setIns / 1e6, minIns / 1e6), static_cast<double>(setIns) / minIns, 1.1,
              "x");
  } else {
    std::printf("  instructions to the first refresh: not counted (valgrind is not installed)\n");
  }

  std::printf("\nSummary: each figure beside its target (a report, never a failure)\n");
  for (const auto& t : bench::targets) {
    std::string value = t.Value < 0     ? "-"
                        : t.Unit == "x" ? Fmt("%.2f x", t.Value)
                                        : Fmt("%.1f ", t.Value) + t.Unit;
    std::string limit = t.Unit == "x" ? Fmt("<= %.1f x", t.Limit) : Fmt("<= %.0f ", t.Limit) + t.Unit;
    const char* mark = t.Value < 0 ? "not measured" : t.Value <= t.Limit ? "met" : "NOT met";
    std::printf("  %-82s %-24s %-10s %-10s %s\n", t.Measure.c_str(), t.Figure.c_str(), value.c_str(),
                limit.c_str(), mark);
  }
  return 0;
}
