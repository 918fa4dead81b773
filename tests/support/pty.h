// End-to-end harness: the built programs run on pseudo-terminals whose master ends the test holds
// (the caller's modem, the sysop's terminal), with a deadline on every wait.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace support {

struct Pty {
  int Master = -1;  // non-blocking, close-on-exec
  std::string SlavePath;
};

// A new pseudo-terminal of the given size; the slave keeps the kernel's default mode.
Pty OpenPty(int cols = 80, int rows = 25);

struct SpawnOptions {
  std::vector<std::string> Argv;  // Argv[0] is the program's path
  std::vector<std::string> Env;   // "K=V", added to PATH, HOME and LANG=C.UTF-8
  std::string Cwd;
  bool ConsoleOnPty = false;  // stdin/stdout on a new pty (controlling terminal), stderr a pipe
  int Cols = 80, Rows = 25;
  std::string Term = "xterm-256color";
  long long FileSizeLimit = -1;  // RLIMIT_FSIZE in bytes for the program, -1 = as inherited
  // As a BBS hands a door its line: the program's 0, 1, 2 (and 5 when Fd5 >= 0) are these
  // descriptors of the test, -1 meaning /dev/null, and no other descriptor of the test reaches it.
  // No pipe or console pty is made then: the Child reads nothing. With NewSession the program
  // leads a session of its own, its standard input the controlling terminal when it is one.
  bool HandOver = false;
  int In = -1, Out = -1, Err = -1, Fd5 = -1;
  bool NewSession = false;
};

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();  // kills and reaps a child still running

  pid_t Pid = -1;
  int Console = -1;  // pty master, or -1 when headless
  int Stdout = -1;   // pipe, or -1 when stdout is the console pty
  int Stderr = -1;   // pipe
  std::string ConsoleOut, StdoutOut, StderrOut;

  // Reads until needle appears in ConsoleOut (or StdoutOut when headless); false at the deadline.
  bool WaitConsole(std::string_view needle, int timeoutMs);
  // Reads every descriptor until none has produced anything for quietMs (at most maxMs).
  void Drain(int quietMs, int maxMs = 5000);
  // The exit code (128 + signal when signalled); -1 at the deadline, after which it is killed.
  int Wait(int timeoutMs);
  void Type(std::string_view bytes);

 private:
  bool Poll(int timeoutMs);  // one round of reading; false when nothing came
  int status_ = -1;
  bool reaped_ = false;
};

Child Spawn(const SpawnOptions& options);

bool ReadUntil(int fd, std::string& acc, std::string_view needle, int timeoutMs);
void ReadQuiet(int fd, std::string& acc, int quietMs, int maxMs);
void WriteAll(int fd, std::string_view bytes);

// Runs a program (no shell) with standard input and error on /dev/null and returns its standard
// output; rc gets its exit status.
std::string RunProgram(const std::vector<std::string>& argv, int* rc = nullptr);
// One word for sh -c, whatever it holds.
std::string ShellQuote(const std::string& s);

// The process sleeps in poll() (or ppoll()); where its system call cannot be seen, asleep at all.
// What a test waits for before the signal or byte that must find a program inside its wait.
bool AsleepInPoll(pid_t pid);

// A temporary directory under /tmp, removed with everything in it on destruction.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  std::string Path;
  std::string Write(const std::string& rel, std::string_view bytes);  // returns the full path
  std::string Read(const std::string& rel) const;
  bool Exists(const std::string& rel) const;
};

}  // namespace support
