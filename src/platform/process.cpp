// Running a child program (the sysop's command interpreter) on the terminal.
#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "common/errors.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace platform {

namespace {

std::string WorkingDirectory() {
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return {};
  std::string s = cwd;
  free(cwd);
  return s;
}

// The terminal whose foreground the child is handed: ours (the sysop's, else standard input),
// when we are in its foreground; otherwise (no terminal, a named terminal that is not our
// controlling one, or started in the background) the child runs in its group without it.
int ForegroundTerminal(const ChildTerminal& sysop) {
  const int fd = sysop.In >= 0 ? sysop.In : STDIN_FILENO;
  if (!isatty(fd)) return -1;
  pid_t fg = tcgetpgrp(fd);
  return fg >= 0 && fg == getpgrp() ? fd : -1;
}

// The child's standard input, output and error on the sysop's terminal where the door's own are
// something else: with a named terminal they may be the caller's line, and the caller must never
// get the sysop's shell.
void StdioOnSysopTerminal(const ChildTerminal& sysop) {
  if (sysop.In >= 0 && sysop.In != STDIN_FILENO) dup2(sysop.In, STDIN_FILENO);
  if (sysop.Out >= 0 && sysop.Out != STDOUT_FILENO) dup2(sysop.Out, STDOUT_FILENO);
  if (sysop.Out >= 0 && sysop.Stderr) dup2(sysop.Out, STDERR_FILENO);
}

// tcsetpgrp from a process that is not (or no longer) in the foreground raises SIGTTOU, which
// would stop it; blocked, the call simply goes through.
void GiveTerminal(int tty, pid_t group) {
  if (tty < 0) return;
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  while (tcsetpgrp(tty, group) != 0 && errno == EINTR) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Every descriptor above stderr is closed across exec: the caller's port, the terminal's own
// descriptors and anything a library left open never reach the sysop's shell.
void CloseOnExecAboveStderr() {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// Starts program in a process group of its own, in the terminal's foreground when tty >= 0; its
// pid, or -1 when it could not be started (exec's failure comes back through a close-on-exec pipe,
// which stays silent when exec succeeds).
pid_t Start(const std::string& program, int tty, const ChildTerminal& sysop) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    // Both sides set the group and the foreground, so neither order of running races.
    setpgid(0, 0);
    GiveTerminal(tty, getpid());
    // Ignored signals stay ignored across exec; the child gets the ordinary ones.
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTTOU, SIGTTIN, SIGTSTP, SIGTERM, SIGHUP, SIGXFSZ})
      signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    StdioOnSysopTerminal(sysop);
    CloseOnExecAboveStderr();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execv(program.c_str(), argv);
    int err = errno;
    while (write(report[1], &err, sizeof err) < 0 && errno == EINTR) {
    }
    _exit(127);
  }
  setpgid(pid, pid);
  GiveTerminal(tty, pid);
  close(report[1]);
  int err = 0;
  ssize_t n;
  while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  return pid;
}

// Waits for the child to end. A child stopped by job control (Ctrl-Z in a shell that has none)
// would otherwise leave the door waiting on it for ever: it gets the terminal back and goes on.
int WaitForExit(pid_t pid, int tty) {
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WUNTRACED);
    if (r < 0 && errno == EINTR) continue;
    if (r != pid) return -1;
    if (WIFSTOPPED(status)) {
      GiveTerminal(tty, pid);
      kill(-pid, SIGCONT);
      continue;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}

}  // namespace

bool ProgramRunnable(const std::string& program) {
  struct stat st;
  return !program.empty() && stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(program.c_str(), X_OK) == 0;
}

int RunProgram(const std::string& program, std::string_view banner) {
  if (!ProgramRunnable(program)) return -1;
  std::string cwd = WorkingDirectory();
  TerminalSuspend();
  TerminalWriteRaw(banner);
  // Ctrl-C and Ctrl-\ typed in the child reach its own group only; should the door not be in the
  // terminal's foreground, it ignores them while it waits, like system().
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  const ChildTerminal sysop = TerminalForChild();
  const int tty = ForegroundTerminal(sysop);
  int result = -1;
  pid_t pid = Start(program, tty, sysop);
  if (pid > 0) result = WaitForExit(pid, tty);
  GiveTerminal(tty, getpgrp());

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  TerminalResume();
  if (!cwd.empty() && chdir(cwd.c_str()) != 0)
    common::ThrowRunTimeError(errno == ENOENT ? DOS_PATH_NOT_FOUND : DosErrorFromErrno(errno), cwd);
  return result;
}

std::string EnvironmentValue(const char* name) {
  const char* v = getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace platform
