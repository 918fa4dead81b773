// End-to-end harness: the built programs run on pseudo-terminals whose master ends the test holds
// (the caller's modem, the sysop's terminal), with a deadline on every wait.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

struct Pty {
  int Master = -1;  // non-blocking, close-on-exec
  std::string SlavePath;
};

// A new pseudo-terminal of the given size; the slave keeps the kernel's default mode.
Pty OpenPty(int cols = 80, int rows = 25);

// How a caller's terminal answers the door's questions about it. A BBS caller's terminal answers
// at once, and a caller that does not makes the door wait out its time for an answer; the tests
// whose subject is not that wait answer as a real terminal does.
struct Answers {
  // A telnet client: it refuses to tell a terminal type (IAC WONT TTYPE) or, with TerminalType
  // set, gives that one when asked (IAC WILL TTYPE, then IAC SB TTYPE IS ... IAC SE).
  bool Telnet = true;
  std::string TerminalType;
  // Sent after every answer: ^D on a cooked terminal passes the answer on without a line end,
  // which the door would take as ENTER.
  std::string Push;

  Answers WithType(std::string type) const {
    Answers a = *this;
    a.TerminalType = std::move(type);
    return a;
  }
  Answers Pushed(std::string push) const {
    Answers a = *this;
    a.Push = std::move(push);
    return a;
  }
};

// The answers of a terminal behind a telnet client, and of a terminal alone (on a pty or a raw
// byte stream, or under a telnet client that answers for itself): both report the cursor at
// column 3 after the character-set probe, as a code page 437 terminal puts it (the probe's
// character is two bytes there, so two cells).
inline const Answers TELNET_CALLER{};
inline const Answers PLAIN_TERMINAL{false, "", ""};

// The door's questions in what a caller has read, each answered once, in the order asked, however
// the bytes came in pieces. Only what comes after `from` is looked at.
class AnsweringTerminal {
 public:
  explicit AnsweringTerminal(const Answers& answers, std::size_t from = 0);
  // What to send for the questions in acc not answered yet.
  std::string Reply(const std::string& acc);

 private:
  struct Question {
    std::string Asked, Answer;
    std::size_t From;
  };
  std::vector<Question> questions_;
  std::string push_;
};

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
  // The same, the console's terminal answering what the door asks of it on the console meanwhile.
  bool WaitConsole(std::string_view needle, int timeoutMs, const Answers& answers);
  // Reads every descriptor until none has produced anything for quietMs (at most maxMs).
  void Drain(int quietMs, int maxMs = 5000);
  // The exit code (128 + signal when signalled); -1 at the deadline, after which it is killed.
  int Wait(int timeoutMs);
  void Type(std::string_view bytes);

 private:
  bool Poll(int timeoutMs);  // one round of reading; false when nothing came
  bool WaitConsole(std::string_view needle, int timeoutMs, AnsweringTerminal* terminal);
  int status_ = -1;
  bool reaped_ = false;
};

Child Spawn(const SpawnOptions& options);

bool ReadUntil(int fd, std::string& acc, std::string_view needle, int timeoutMs);
// The same, the caller answering on fd the questions that arrive meanwhile.
bool ReadUntil(int fd, std::string& acc, std::string_view needle, int timeoutMs, const Answers& answers);
void ReadQuiet(int fd, std::string& acc, int quietMs, int maxMs);
void WriteAll(int fd, std::string_view bytes);
// A terminal's answer on fd; a socket the other end has closed meanwhile takes none (and raises no
// SIGPIPE), as a door that has ended asks nothing more.
void SendAnswer(int fd, std::string_view reply);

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

// A copy of the file (a program, a script) that every user may reach: in one directory under /tmp
// open to all, kept until the test program ends, under the file's own name, so programs copied
// together stay beside each other. What a test runs as another user needs it, since the build and
// the checkout may lie under a home only their owner may enter.
std::string ReachableCopy(const std::string& path);

}  // namespace support
