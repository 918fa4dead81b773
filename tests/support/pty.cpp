/*
 * Starts programs on pseudo-terminals, pipes or descriptors handed in, and gathers their output
 * into strings while waiting for a text, a silence or the exit. Spawn forks; the child wires its
 * descriptors and ends in Exec, while the parent gets a Child with the process id and its own
 * ends. WaitConsole, Drain and Wait read through Poll, so output keeps flowing while the process
 * is watched. AnsweringTerminal keeps offsets into the accumulated string, which may therefore
 * only grow while one is in use. ReadSome reads until nothing is left, so its descriptors must be
 * non-blocking.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

// Zero or negative once the deadline has passed. Callers test for that before poll(), which would
// take a negative time-out as "wait for ever".
long long MsLeft(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// Appends what fd has now; false at end of file or error (a closed pty master gives EIO).
bool ReadSome(int fd, std::string& acc, bool* gotData) {
  char buf[8192];
  for (;;) {
    // Read again until EAGAIN says the descriptor is empty; a blocking one would hang here after
    // its last byte. Bytes taken before an end of file stay in acc, though the result is then
    // false.
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      acc.append(buf, static_cast<size_t>(n));
      // Set but never cleared, so one flag can serve several descriptors, as in Child::Poll.
      if (gotData) *gotData = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

Pty OpenPty(int cols, int rows) {
  Pty p;
  p.Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The slave can be opened by its path only after grantpt and unlockpt.
  if (p.Master < 0 || grantpt(p.Master) != 0 || unlockpt(p.Master) != 0) throw std::runtime_error("no pty");
  SetNonBlocking(p.Master);
  char name[128];
  if (ptsname_r(p.Master, name, sizeof name) != 0) throw std::runtime_error("ptsname");
  p.SlavePath = name;
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  // Set before any program is started on the slave, so its first look at the size finds cols and
  // rows.
  ioctl(p.Master, TIOCSWINSZ, &ws);
  return p;
}

AnsweringTerminal::AnsweringTerminal(const Answers& answers, std::size_t from) : push_(answers.Push) {
  const std::string iac = "\xff", ttype = "\x18";
  // With no type to give, DO TTYPE is answered WONT; otherwise WILL, and the subnegotiation that
  // then asks for the type is a second question.
  if (answers.Telnet && answers.TerminalType.empty()) {
    questions_.push_back({iac + "\xfd" + ttype, iac + "\xfc" + ttype, from});
  } else if (answers.Telnet) {
    questions_.push_back({iac + "\xfd" + ttype, iac + "\xfb" + ttype, from});
    // The zero byte is added as a char: as a string literal it would end at once and add nothing.
    questions_.push_back({iac + "\xfa" + ttype + "\x01" + iac + "\xf0",
                          iac + "\xfa" + ttype + '\0' + answers.TerminalType + iac + "\xf0", from});
  }
  // ESC [6n asks for the cursor position; the answer is row 1, column 3.
  questions_.push_back({"\x1b[6n", "\x1b[1;3R", from});
}

std::string AnsweringTerminal::Reply(const std::string& acc) {
  std::vector<std::pair<std::size_t, const std::string*>> asked;
  for (Question& q : questions_) {
    for (std::size_t at; (at = acc.find(q.Asked, q.From)) != std::string::npos;) {
      // Points into questions_, which keeps its size during the call, so the address holds until
      // the reply is built.
      asked.emplace_back(at, &q.Answer);
      q.From = at + q.Asked.size();
    }
    // A question cut off at the end is looked for again once the rest of it has come.
    std::size_t partial = q.Asked.size() - 1;
    // Skips what was searched but keeps one byte less than the question. For the 4-byte ESC [6n
    // and 10 bytes read, From becomes 7, so a beginning in bytes 7 to 9 can still match. One found
    // at 6 has already set From to 10, and max keeps it from being answered twice.
    if (acc.size() > partial) q.From = std::max(q.From, acc.size() - partial);
  }
  // The search went question by question; sorting by position restores the order in which they
  // were asked.
  std::sort(asked.begin(), asked.end());
  std::string reply;
  for (const auto& a : asked) reply += *a.second + push_;
  return reply;
}

void SendAnswer(int fd, std::string_view reply) {
  while (!reply.empty()) {
    ssize_t n = send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    // send() works on sockets only; a pty or pipe goes on through WriteAll with the bytes still
    // unsent.
    if (n < 0 && errno == ENOTSOCK) return WriteAll(fd, reply);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      struct pollfd p {
        fd, POLLOUT, 0
      };
      // The 5 seconds count for each wait for room, not for the whole reply.
      if (poll(&p, 1, 5000) <= 0) throw std::runtime_error("answer stalled");
      continue;
    }
    if (n <= 0) return;  // the other end has gone
    reply.remove_prefix(static_cast<size_t>(n));
  }
}

namespace {

bool ReadUntilAnswering(int fd, std::string& acc, std::string_view needle, int timeoutMs,
                        AnsweringTerminal* terminal) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (terminal) {
      // Answering comes before the search for the needle, so a question that arrived together with
      // it is still answered before the return.
      std::string reply = terminal->Reply(acc);
      SendAnswer(fd, reply);
    }
    if (acc.find(needle) != std::string::npos) return true;
    long long left = MsLeft(deadline);
    if (left <= 0) return false;
    struct pollfd p {
      fd, POLLIN, 0
    };
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    // A time-out goes round once more, and the check of the deadline ends the loop.
    if (r <= 0) continue;
    // At end of file the last bytes may have completed the needle, so it is looked for once more.
    if (!ReadSome(fd, acc, nullptr)) return acc.find(needle) != std::string::npos;
  }
}

}  // namespace

bool ReadUntil(int fd, std::string& acc, std::string_view needle, int timeoutMs) {
  return ReadUntilAnswering(fd, acc, needle, timeoutMs, nullptr);
}

bool ReadUntil(int fd, std::string& acc, std::string_view needle, int timeoutMs, const Answers& answers) {
  // Starts at the present end of acc: questions already in it belong to earlier reading and get no
  // answer.
  AnsweringTerminal terminal(answers, acc.size());
  return ReadUntilAnswering(fd, acc, needle, timeoutMs, &terminal);
}

void ReadQuiet(int fd, std::string& acc, int quietMs, int maxMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(maxMs);
  for (;;) {
    long long left = MsLeft(deadline);
    if (left <= 0) return;
    struct pollfd p {
      fd, POLLIN, 0
    };
    // Each arrival starts the silence anew, within maxMs. With quietMs 200, maxMs 500 and data at
    // 180 and 370 ms, the third wait is only 130 ms.
    int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, quietMs)));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return;
    bool got = false;
    if (!ReadSome(fd, acc, &got) || !got) return;
  }
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      struct pollfd p {
        fd, POLLOUT, 0
      };
      if (poll(&p, 1, 5000) <= 0) throw std::runtime_error("write stalled");
      continue;
    }
    // Unlike SendAnswer, a peer that has gone is an error here.
    throw std::runtime_error(std::string("write: ") + std::strerror(errno));
  }
}

namespace {

// The rest of a spawn in the child: the directory, the limits, the program.
[[noreturn]] void Exec(const SpawnOptions& o, const std::vector<std::string>& env) {
  // Exit code 126 means the setup failed, 127 that execve did. _exit skips the exit handlers and
  // stdio buffers copied from the test process.
  if (!o.Cwd.empty() && chdir(o.Cwd.c_str()) != 0) _exit(126);
  if (o.FileSizeLimit >= 0) {
    struct rlimit limit {};
    // Fetched first to keep the hard limit as it is; only the soft one changes.
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(o.FileSizeLimit);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  std::vector<char*> argv, envp;
  // The pointers borrow from o.Argv and env, which outlive them because execve replaces the
  // process.
  for (const auto& a : o.Argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // No PATH search and no inherited environment: argv[0] must be a path, and the program sees just
  // env.
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// In the child: the handed descriptors moved into place, every other one closed.
void HandOverDescriptors(const SpawnOptions& o) {
  // Must come before TIOCSCTTY, which only a session leader may use.
  if (o.NewSession) setsid();
  int null = open("/dev/null", O_RDWR);
  const int want[4] = {o.In, o.Out, o.Err, o.Fd5};
  const int target[4] = {0, 1, 2, 5};
  // Out of the way first, so that placing one cannot overwrite another still to be placed.
  int moved[4];
  // F_DUPFD takes the lowest free number from 10 up. With In = 1 and Out = 0, placing 1 on 0
  // directly would destroy the descriptor meant for 1; the copies are out of reach of that.
  for (int i = 0; i < 4; ++i) moved[i] = fcntl(want[i] < 0 ? null : want[i], F_DUPFD, 10);
  for (int i = 0; i < 4; ++i) {
    if (target[i] == 5 && o.Fd5 < 0) continue;
    // The copy made by dup2 has no close-on-exec flag, so it survives execve even if the original
    // had one.
    dup2(moved[i], target[i]);
  }
  if (o.NewSession && isatty(0)) ioctl(0, TIOCSCTTY, 0);
  // Closes 3 to 63, the parked copies there included, and spares 5 only when it was handed over.
  for (int fd = 3; fd < 64; ++fd)
    if (fd != 5 || o.Fd5 < 0) close(fd);
}

}  // namespace

Child Spawn(const SpawnOptions& o) {
  Child c;
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/tmp", "LANG=C.UTF-8"};
  if (o.ConsoleOnPty || o.HandOver) env.push_back("TERM=" + o.Term);
  for (const auto& e : o.Env) env.push_back(e);
  // Takes precedence over ConsoleOnPty. The Child gets only the process id; the handed descriptors
  // stay the caller's to close.
  if (o.HandOver) {
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      HandOverDescriptors(o);
      Exec(o, env);
    }
    c.Pid = pid;
    return c;
  }

  int errPipe[2], outPipe[2] = {-1, -1};
  // Close-on-exec keeps the raw pipe ends out of the program; the dup2 copies on 1 and 2 lose the
  // flag and stay.
  if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  Pty console;
  if (o.ConsoleOnPty) {
    console = OpenPty(o.Cols, o.Rows);
  } else if (pipe2(outPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (o.ConsoleOnPty) {
      // A session without a terminal is needed before the slave can become its controlling one.
      setsid();
      int slave = open(console.SlavePath.c_str(), O_RDWR);
      if (slave < 0) _exit(126);
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      // If the slave was itself opened as 0, 1 or 2, closing it would take away a standard
      // descriptor.
      if (slave > 2) close(slave);
    } else {
      // A group of its own, so signals sent to the test's process group do not reach it.
      setpgid(0, 0);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(outPipe[1], 1);
    }
    dup2(errPipe[1], 2);
    Exec(o, env);
  }
  // While the parent held a write end, its read end would never see end of file.
  close(errPipe[1]);
  c.Stderr = errPipe[0];
  SetNonBlocking(c.Stderr);
  if (o.ConsoleOnPty) {
    c.Console = console.Master;
  } else {
    close(outPipe[1]);
    c.Stdout = outPipe[0];
    SetNonBlocking(c.Stdout);
  }
  c.Pid = pid;
  return c;
}

// The new object starts from the default members, so the swap leaves the source with no process
// and no descriptors.
Child::Child(Child&& other) noexcept { *this = std::move(other); }

// Swapping hands the process held so far to other, whose destructor then kills and reaps it.
Child& Child::operator=(Child&& other) noexcept {
  std::swap(Pid, other.Pid);
  std::swap(Console, other.Console);
  std::swap(Stdout, other.Stdout);
  std::swap(Stderr, other.Stderr);
  std::swap(ConsoleOut, other.ConsoleOut);
  std::swap(StdoutOut, other.StdoutOut);
  std::swap(StderrOut, other.StderrOut);
  std::swap(status_, other.status_);
  std::swap(reaped_, other.reaped_);
  return *this;
}

Child::~Child() {
  // After reaping, the number may belong to another process, so it must not be signalled again.
  if (Pid > 0 && !reaped_) {
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
  }
  for (int fd : {Console, Stdout, Stderr})
    if (fd >= 0) close(fd);
}

bool Child::Poll(int timeoutMs) {
  struct pollfd p[3];
  std::string* acc[3];
  int n = 0;
  if (Console >= 0) {
    p[n] = {Console, POLLIN, 0};
    acc[n++] = &ConsoleOut;
  }
  if (Stdout >= 0) {
    p[n] = {Stdout, POLLIN, 0};
    acc[n++] = &StdoutOut;
  }
  if (Stderr >= 0) {
    p[n] = {Stderr, POLLIN, 0};
    acc[n++] = &StderrOut;
  }
  // Returns at once without sleeping, so callers in a loop need a pause or an exit of their own
  // for this case.
  if (n == 0) return false;
  int r = poll(p, static_cast<nfds_t>(n), timeoutMs);
  if (r <= 0) return false;
  bool got = false;
  for (int i = 0; i < n; ++i) {
    // Hang-ups and errors show here too, though only POLLIN was asked for; ReadSome then finds the
    // end of file.
    if (!p[i].revents) continue;
    bool open = ReadSome(p[i].fd, *acc[i], &got);
    if (!open) {
      // Keep the descriptor for the destructor but stop polling a closed one.
      if (p[i].fd == Console) {
        // The -1 keeps the destructor from closing the number again and turns Type into a no-op.
        close(Console);
        Console = -1;
      } else if (p[i].fd == Stdout) {
        close(Stdout);
        Stdout = -1;
      } else if (p[i].fd == Stderr) {
        close(Stderr);
        Stderr = -1;
      }
    }
  }
  return got;
}

bool Child::WaitConsole(std::string_view needle, int timeoutMs) {
  return WaitConsole(needle, timeoutMs, nullptr);
}

bool Child::WaitConsole(std::string_view needle, int timeoutMs, const Answers& answers) {
  AnsweringTerminal terminal(answers, ConsoleOut.size());
  return WaitConsole(needle, timeoutMs, &terminal);
}

bool Child::WaitConsole(std::string_view needle, int timeoutMs, AnsweringTerminal* terminal) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (terminal && Console >= 0) {
      std::string reply = terminal->Reply(ConsoleOut);
      if (!reply.empty()) Type(reply);
    }
    // A pty whose console has closed has no Stdout either, so its ConsoleOut is still searched.
    const std::string& hay = Console >= 0 || Stdout < 0 ? ConsoleOut : StdoutOut;
    // The whole text so far counts, so a needle that came before the call succeeds at once.
    if (hay.find(needle) != std::string::npos || StdoutOut.find(needle) != std::string::npos) return true;
    long long left = MsLeft(deadline);
    if (left <= 0) return false;
    // Nothing more can arrive, so there is no point in waiting for the deadline.
    if (Console < 0 && Stdout < 0 && Stderr < 0) return false;
    Poll(static_cast<int>(std::min<long long>(left, 100)));
  }
}

void Child::Drain(int quietMs, int maxMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(maxMs);
  while (MsLeft(deadline) > 0) {
    // The deadline is checked between rounds only, so the total may exceed maxMs by up to one
    // quietMs.
    if (!Poll(quietMs)) return;
  }
}

int Child::Wait(int timeoutMs) {
  // A later call gives the same result, the -1 of a missed deadline included.
  if (reaped_) return status_;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int st = 0;
    pid_t r = waitpid(Pid, &st, WNOHANG);
    if (r == Pid) {
      // The process is gone, but its last output may still lie in the pipes or the pty.
      Drain(20, 1000);
      reaped_ = true;
      // Ended by SIGKILL, signal 9, this gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    long long left = MsLeft(deadline);
    if (left <= 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
      reaped_ = true;
      status_ = -1;
      return -1;
    }
    // Reading between the looks matters: a program blocked on a full pipe would never exit. The
    // pause keeps the loop from spinning when Poll returns at once.
    if (!Poll(static_cast<int>(std::min<long long>(left, 20)))) usleep(2000);
  }
}

void Child::Type(std::string_view bytes) {
  if (Console >= 0) WriteAll(Console, bytes);
}

TempTree::TempTree() {
  // An array, as mkdtemp writes the chosen name over the X's.
  char tmpl[] = "/tmp/glimtest-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  Path = tmpl;
}

TempTree::~TempTree() {
  std::error_code ec;
  // The error_code form does not throw on a failed removal, which a destructor must not do.
  std::filesystem::remove_all(Path, ec);
}

std::string TempTree::Write(const std::string& rel, std::string_view bytes) {
  // rel must not be absolute: the / operator would then drop Path.
  std::filesystem::path full = std::filesystem::path(Path) / rel;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream f(full, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full.string();
}

std::string TempTree::Read(const std::string& rel) const {
  // A missing file reads as an empty string; Exists tells the two apart.
  std::ifstream f(std::filesystem::path(Path) / rel, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool TempTree::Exists(const std::string& rel) const {
  return std::filesystem::exists(std::filesystem::path(Path) / rel);
}

std::string ReachableCopy(const std::string& path) {
  static TempTree dir;
  // mkdtemp makes the directory for its owner alone, so it is opened once, at the first call.
  static bool opened = chmod(dir.Path.c_str(), 0755) == 0;
  if (!opened) throw std::runtime_error("chmod " + dir.Path);
  namespace fs = std::filesystem;
  fs::path copy = fs::path(dir.Path) / fs::path(path).filename();
  // A name already there is not copied again.
  if (!fs::exists(copy)) {
    fs::copy_file(path, copy);
    fs::perms add = fs::perms::group_read | fs::perms::others_read;
    if ((fs::status(copy).permissions() & fs::perms::owner_exec) != fs::perms::none)
      add |= fs::perms::group_exec | fs::perms::others_exec;
    // Only adds bits: 0700 becomes 0755, and 0600 becomes 0644.
    fs::permissions(copy, add, fs::perm_options::add);
  }
  return copy.string();
}

std::string RunProgram(const std::vector<std::string>& argv, int* rc) {
  int out[2];
  if (pipe(out) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    close(out[0]);
    close(out[1]);
    // tmux takes this variable as a sign of running inside a session.
    unsetenv("TMUX");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Unlike Exec, this searches PATH and passes on the test's environment.
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  // Reaped only after end of file: waiting first would deadlock once the output filled the pipe.
  waitpid(pid, &status, 0);
  // A program ended by a signal gives -1 here, not the 128 + signal of Child::Wait.
  if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  // Inside single quotes nothing can be escaped, so a quote closes them, adds \' and opens them
  // again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool AsleepInPoll(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  // The file starts with the call's number. For a running process it holds a word instead, so the
  // read fails and the state below decides.
  if (call >> number) return number == SYS_poll || number == SYS_ppoll;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The name in parentheses may itself hold spaces or ')', so the last one counts. In "42 (a) b)
  // S" it is at 8 and the state letter at 10.
  std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

}  // namespace support
