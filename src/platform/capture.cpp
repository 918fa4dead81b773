/*
 * Finds a program next to the running executable, and runs a program while collecting its standard
 * output. The child gets two pipes, one for its output and one that carries an errno back if it
 * cannot exec. The parent reads the errno first, then drains the output, and reaps last, since a
 * child blocked on a full pipe would never exit.
 */
#include "platform/capture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::string ProgramBeside(const std::string& name) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      path = path.substr(0, slash + 1) + name;
      if (access(path.c_str(), X_OK) == 0) return path;
    }
  }
  return name;
}

int RunCapture(const std::vector<std::string>& args, std::string& out, int* startError) {
  out.clear();
  if (startError) *startError = 0;
  if (args.empty() || args[0].empty()) return -1;
  int output[2], report[2];
  if (pipe2(output, O_CLOEXEC) != 0) return -1;
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(output[0]);
    close(output[1]);
    return -1;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // An ignored SIGPIPE would survive exec, so the default is restored.
    signal(SIGPIPE, SIG_DFL);
    if (dup2(output[1], STDOUT_FILENO) >= 0) execvp(argv[0], argv.data());
    // exec's failure comes back through the close-on-exec pipe, which stays silent on success.
    int err = errno;
    while (write(report[1], &err, sizeof err) < 0 && errno == EINTR) {
    }
    _exit(127);
  }
  // While the parent holds these write ends, its reads below would never see end of file.
  close(output[1]);
  close(report[1]);
  if (pid < 0) {
    close(output[0]);
    close(report[0]);
    return -1;
  }
  int err = 0;
  ssize_t n;
  // Blocks until exec closes the pipe (n is 0) or the child sends its errno.
  while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  char buf[4096];
  for (;;) {
    ssize_t got = read(output[0], buf, sizeof buf);
    if (got > 0)
      out.append(buf, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR)
      break;
  }
  close(output[0]);
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (n > 0 && startError) *startError = err;
  if (n > 0 || r != pid) return -1;
  // Exit 3 gives 3; death by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace platform
