/*
 * Times programs by the bytes that reach the master side of a pseudo-terminal. Tree::Door builds
 * the spawn options and Modem holds the line, gathering what arrives in In, which Until tests
 * again after each read. The byte count that FirstPaint obtains can then serve as the finish line
 * for StartToMenuMs and CatIntoPtyMs. The timing functions stop the clock before they hang up or
 * reap, so a program's exit is not counted, and a run that falls short gives -1, which MedianOfAll
 * passes on.
 */
#include "measure_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bench {

// Fractions survive the conversion: 1500 microseconds give 1.5.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
  return v[v.size() / 2];
}

double MedianOfAll(std::vector<double> v) {
  // Comparing doubles exactly works here because a failed run returns the literal -1, not a
  // computed value.
  if (v.empty() || std::count(v.begin(), v.end(), -1.0)) return -1;
  return Median(std::move(v));
}

std::string Fmt(const char* format, double a, double b, double c) {
  // Longer text is cut to 159 characters; arguments the format does not use are ignored.
  char buf[160];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

std::vector<Target> targets;

void AddTarget(std::string measure, std::string figure, double value, double limit, std::string unit) {
  targets.push_back({std::move(measure), std::move(figure), value, limit, std::move(unit)});
}

Tree::Tree(const char* tool, std::string name, const support::BbsTree& files) : Name(std::move(name)) {
  std::string error = support::WriteTree(Dir.Path, files);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
    std::exit(1);
  }
}

support::SpawnOptions Tree::Door(const std::string& program, std::vector<std::string> params,
                                 std::vector<std::string> env) const {
  support::SpawnOptions o;
  o.Argv = {program};
  o.Argv.insert(o.Argv.end(), params.begin(), params.end());
  o.Env = {"GLIMBAR_DRIVE_C=" + Dir.Path};
  o.Env.insert(o.Env.end(), env.begin(), env.end());
  o.Cwd = Dir.Path + "/" + support::demo::DOOR_DIR;
  return o;
}

void Tree::Reset() const {
  // The menu files the door writes for nodes 1 and 2.
  std::remove((Dir.Path + "/RG/MENUS/DOIT1.MNU").c_str());
  std::remove((Dir.Path + "/RG/MENUS/DOIT2.MNU").c_str());
}

void Modem::Take() {
  support::ReadQuiet(Line.Master, In, 0, 50);
  // The search covers all of In, so a request split over two reads is still found. The request
  // stays in In, so Answered is what keeps the reply from being sent again.
  if (AnswerProbe && !Answered && In.find("\x1b[6n") != std::string::npos) {
    support::WriteAll(Line.Master, "\x1b[24;2R");
    Answered = true;
  }
}

bool Modem::Until(const std::function<bool()>& done, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before the deadline, so data already in In succeeds even with a
  // timeout of 0.
  while (!done()) {
    if (Clock::now() > end) return false;
    struct pollfd p {
      Line.Master, POLLIN, 0
    };
    // The wait is cut into slices of 50 ms so that a silent line still gets its deadline checked.
    poll(&p, 1, 50);
    Take();
  }
  return true;
}

bool Modem::ReadAtLeast(std::size_t n, int timeoutMs) {
  return Until([&] { return In.size() >= n; }, timeoutMs);
}

bool Modem::WaitFor(const std::string& needle, std::size_t from, int timeoutMs) {
  return Until([&] { return In.find(needle, from) != std::string::npos; }, timeoutMs);
}

void Modem::HangUp() {
  if (Line.Master >= 0) close(Line.Master);
  // Marks the line closed, so the destructor may hang up again after an explicit call.
  Line.Master = -1;
}

std::string Paint(int n, bool high) {
  auto layout = support::demo::Layout();
  // Buttons count from 1; at() throws for a number outside the layout.
  const auto& b = layout.Buttons.at(static_cast<std::size_t>(n - 1));
  // Foreground in the low four bits, background above them: foreground 15 on background 1 gives 15
  // | 16 = 31.
  int attr = high ? b.HighFg | b.HighBg << 4 : b.NormalFg | b.NormalBg << 4;
  return "\x1b[" + std::to_string(b.Y) + ";" + std::to_string(b.X) + "H" + support::AnsiColor(attr) + b.Title;
}

std::string FirstPaint(Modem& modem, const support::SpawnOptions& o, int timeoutMs) {
  support::Child door = support::Spawn(o);
  modem.WaitFor(Paint(1, true), 0, timeoutMs);
  support::ReadQuiet(modem.Line.Master, modem.In, 500, 5000);
  // The door is waiting for a key, so the line is closed before the wait for its exit. A first
  // paint that timed out is not reported apart: In is returned with whatever came.
  modem.HangUp();
  door.Wait(10000);
  return modem.In;
}

double StartToMenuMs(Modem& modem, const support::SpawnOptions& o, std::size_t bytes, int timeoutMs) {
  auto t0 = Clock::now();
  support::Child door = support::Spawn(o);
  bool ok = modem.ReadAtLeast(bytes, timeoutMs);
  double ms = Ms(Clock::now() - t0);
  modem.HangUp();
  door.Wait(10000);
  return ok ? ms : -1;
}

int OpenRawSlave(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  struct termios t {};
  tcgetattr(fd, &t);
  // Without raw mode the terminal would turn each line feed into carriage return and line feed,
  // and the byte count would no longer match the file's.
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

double CatIntoPtyMs(const std::string& file, std::size_t bytes, int timeoutSeconds) {
  support::Pty pty = support::OpenPty();
  std::string got;
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int slave = OpenRawSlave(pty.SlavePath);
    dup2(slave, 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    execl("/bin/cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  auto end = t0 + std::chrono::seconds(timeoutSeconds);
  while (got.size() < bytes && Clock::now() < end) {
    struct pollfd p {
      pty.Master, POLLIN, 0
    };
    poll(&p, 1, 50);
    support::ReadQuiet(pty.Master, got, 0, 50);
  }
  double ms = Ms(Clock::now() - t0);
  // Reaping also adds cat's CPU time to what getrusage reports for children, which callers read
  // right after this.
  waitpid(pid, nullptr, 0);
  close(pty.Master);
  return got.size() >= bytes ? ms : -1;
}

std::vector<double> SendKeys(Modem& modem, int keys, const char* down, const char* up,
                             const std::function<std::string(const std::string&)>& form) {
  std::vector<double> out;
  for (int i = 0; i < keys; ++i) {
    bool isDown = i % 2 == 0;
    // The bar is expected on button 1 at the start, so even turns move it to button 2 and odd
    // turns back. The old button's normal paint must be followed directly by the new one's
    // highlight.
    std::string want = isDown ? Paint(1, false) + Paint(2, true) : Paint(2, false) + Paint(1, true);
    if (form) want = form(want);
    // Taken before the key is sent: from the third key on, the same repaint is already in In and
    // would match at once.
    std::size_t mark = modem.In.size();
    auto t0 = Clock::now();
    support::WriteAll(modem.Line.Master, isDown ? down : up);
    if (!modem.WaitFor(want, mark, 5000)) break;
    out.push_back(Ms(Clock::now() - t0));
  }
  return out;
}

std::string FindStrace() {
  for (const char* p : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

std::map<std::string, long> StraceCounts(const std::string& log) {
  std::map<std::string, long> calls;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::vector<std::string> cols;
    // The errors column is blank for calls that never failed, so a row has five or six fields. The
    // name is therefore taken from the end: "40.00 0.000200 2 100 3 read" adds 100 to read.
    // Heading and rule lines have no point in their first field.
    for (std::string c; row >> c;) cols.push_back(c);
    // % time, seconds, usecs/call, calls, [errors], syscall
    if (cols.size() < 5 || cols[0].find('.') == std::string::npos || cols.back() == "total") continue;
    if (!std::isdigit(static_cast<unsigned char>(cols[3][0]))) continue;
    calls[cols.back()] += std::atol(cols[3].c_str());
  }
  return calls;
}

long Total(const std::map<std::string, long>& calls) {
  long n = 0;
  for (const auto& [name, count] : calls) n += count;
  return n;
}

bool TracedCall(const Tree& tree, const std::string& program, const std::string& strace, int keys,
                const char* down, const char* up, std::map<std::string, long>* counts) {
  tree.Reset();
  Modem modem;
  std::string log = tree.Dir.Path + "/strace-c.log";
  // A log left by an earlier call must not be counted if strace fails to start.
  std::remove(log.c_str());
  support::SpawnOptions o = tree.Door(program, {"REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()});
  o.Argv.insert(o.Argv.begin(), {strace, "-f", "-c", "-o", log});
  support::Child door = support::Spawn(o);
  if (!modem.WaitFor(Paint(1, true), 0, 20000)) return false;
  support::ReadQuiet(modem.Line.Master, modem.In, 300, 3000);
  // With keys 0 this holds trivially, which gives the count for a call without keys.
  bool all = static_cast<int>(SendKeys(modem, keys, down, up).size()) == keys;
  support::ReadQuiet(modem.Line.Master, modem.In, 100, 1000);
  modem.HangUp();
  // strace writes its table when the traced program ends, so the log is read only after this wait.
  door.Wait(20000);
  *counts = StraceCounts(log);
  return all && !counts->empty();
}

// Works in two modes. With *bytes 0 it reads until 300 ms pass in silence and stores the size
// found; later calls with that size stop as soon as it is reached.
double FirstPaintMs(const Tree& tree, const std::vector<std::string>& argv, std::size_t* bytes) {
  support::SpawnOptions o;
  o.Argv = argv;
  o.Env = {"GLIMBAR_DRIVE_C=" + tree.Dir.Path};
  o.Cwd = tree.Dir.Path + "/" + support::demo::DOOR_DIR;
  o.ConsoleOnPty = true;
  auto t0 = Clock::now();
  support::Child c = support::Spawn(o);
  Clock::time_point last = t0;
  auto end = t0 + std::chrono::seconds(10);
  while (Clock::now() < end && c.Console >= 0) {
    if (*bytes > 0 && c.ConsoleOut.size() >= *bytes) break;
    struct pollfd p {
      c.Console, POLLIN, 0
    };
    int r = poll(&p, 1, *bytes > 0 ? 20 : 300);
    // Silence ends the search only after some output, so a slow start is not taken for a finished
    // paint.
    if (r == 0 && *bytes == 0 && !c.ConsoleOut.empty()) break;
    std::size_t before = c.ConsoleOut.size();
    support::ReadQuiet(c.Console, c.ConsoleOut, 0, 20);
    // The time of the last growth is kept, so the closing silence is left out: last bytes at 3 ms,
    // then 300 ms of quiet, still give about 3 ms.
    if (c.ConsoleOut.size() > before) last = Clock::now();
  }
  if (*bytes == 0) *bytes = c.ConsoleOut.size();
  return *bytes > 0 && c.ConsoleOut.size() >= *bytes ? Ms(last - t0) : -1;
}

}  // namespace bench
