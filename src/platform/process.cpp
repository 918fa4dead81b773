// Running a child program (the sysop's command interpreter) on the terminal.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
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

// Starts program; its pid, or -1 when it could not be started (exec's failure comes back through a
// close-on-exec pipe, which stays silent when exec succeeds).
pid_t Start(const std::string& program) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    // Ignored signals stay ignored across exec; the child gets the ordinary ones.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execv(program.c_str(), argv);
    int err = errno;
    while (write(report[1], &err, sizeof err) < 0 && errno == EINTR) {
    }
    _exit(127);
  }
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

}  // namespace

int RunProgram(const std::string& program) {
  if (program.empty()) return -1;
  std::string cwd = WorkingDirectory();
  TerminalSuspend();
  // Ctrl-C and Ctrl-\ typed in the child reach the whole foreground group; like system(), the
  // waiting program ignores them so the sysop's keys in the shell cannot end the door.
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  int result = -1;
  pid_t pid = Start(program);
  if (pid > 0) {
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r == pid) result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  TerminalResume();
  if (!cwd.empty() && chdir(cwd.c_str()) != 0)
    common::ThrowRunTimeError(errno == ENOENT ? DOS_PATH_NOT_FOUND : DosErrorFromErrno(errno), cwd);
  return result;
}

}  // namespace platform
