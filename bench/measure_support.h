// What the whole-program measurements share: the clock and medians, a BBS tree with the door
// started in it, the caller's modem on a pty, the demo's bar as the caller sees it, a pty slave in
// the COM line's raw mode, cat into a pty (the least a start could take), strace's counts and a
// program's first paint on a pty terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/bbstree.h"
#include "support/pty.h"

namespace bench {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d);
// The middle figure; 0 when there is none.
double Median(std::vector<double> v);
// The middle figure of runs that were all measured; -1 when there is none or a run was not (-1).
double MedianOfAll(std::vector<double> v);
// One figure line: a printf format of up to three doubles.
std::string Fmt(const char* format, double a, double b = 0, double c = 0);

// A figure beside its target, for the summary at the end of a run.
struct Target {
  std::string Measure;
  std::string Figure;  // the figure and its baseline, as printed
  double Value = -1;   // the ratio or amount set against the target; below 0: not measured
  double Limit = 0;
  std::string Unit;  // "x" for a ratio, else the unit of Value
};
extern std::vector<Target> targets;
void AddTarget(std::string measure, std::string figure, double value, double limit, std::string unit);

// A BBS tree written to a temporary directory; the measure ends (named by `tool`) when it cannot be.
struct Tree {
  std::string Name;
  support::TempTree Dir;
  Tree(const char* tool, std::string name, const support::BbsTree& files);
  // The door `program` with `params`, on this tree's drive C: and in its door directory.
  support::SpawnOptions Door(const std::string& program, std::vector<std::string> params,
                             std::vector<std::string> env = {}) const;
  // Away with what an earlier call wrote, so that every call starts alike.
  void Reset() const;
};

// The caller's modem on the master side of a pseudo-terminal.
struct Modem {
  support::Pty Line = support::OpenPty();
  std::string In;
  // Answer a cursor-position request at once, as a UTF-8 terminal asked to would (once).
  bool AnswerProbe = false;
  bool Answered = false;
  ~Modem() { HangUp(); }
  std::string Env() const { return "GLIMBAR_COM1=" + Line.SlavePath; }
  // Reads until done(); false at the deadline. Returns as soon as it is: no wait for quiet after
  // the last byte, which would add to a timed start.
  bool Until(const std::function<bool()>& done, int timeoutMs);
  bool ReadAtLeast(std::size_t n, int timeoutMs);
  bool WaitFor(const std::string& needle, std::size_t from, int timeoutMs);
  void HangUp();

 private:
  void Take();
};

// Button n of the demo layout painted normal or highlighted, as the caller gets it.
std::string Paint(int n, bool high);

// What the caller holds once the door, started with `o` on the modem's line, sits at the menu
// waiting for the first key: the highlighted first button and all that follows it until quiet.
std::string FirstPaint(Modem& modem, const support::SpawnOptions& o, int timeoutMs);
// From the spawn of `o` to the caller holding `bytes`; -1 when they did not come in time.
double StartToMenuMs(Modem& modem, const support::SpawnOptions& o, std::size_t bytes, int timeoutMs);

// The slave of a pty opened and set raw, as the door sets its COM line.
int OpenRawSlave(const std::string& path);

// `cat FILE` with its output on a pty's slave in raw mode, from fork to the last byte read at the
// master: a program start plus the bytes, the least a door could take. -1 when not all came.
double CatIntoPtyMs(const std::string& file, std::size_t bytes, int timeoutSeconds);

// Keys alternately down and up, each after the repaint of the one before, `form` the form the
// caller gets the paint in; the time from each key to the whole repaint at the caller, as many as
// were repainted.
std::vector<double> SendKeys(Modem& modem, int keys, const char* down, const char* up,
                             const std::function<std::string(const std::string&)>& form = {});

std::string FindStrace();
// The calls column of `strace -c`, by system call name.
std::map<std::string, long> StraceCounts(const std::string& log);
long Total(const std::map<std::string, long>& calls);
// A traced remote call of `program` on the tree: the first menu, then keys (`down` and `up` by
// turns, each after the repaint of the one before), then the caller hangs up.
bool TracedCall(const Tree& tree, const std::string& program, const std::string& strace, int keys,
                const char* down, const char* up, std::map<std::string, long>* counts);

// A program on an 80 x 25 pty terminal (xterm-256color) that paints and then waits for a key: from
// the spawn to the last byte of its first paint. With *bytes 0, it finds them first: everything up
// to the first 300 ms of quiet.
double FirstPaintMs(const Tree& tree, const std::vector<std::string>& argv, std::size_t* bytes);

}  // namespace bench
