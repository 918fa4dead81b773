// A detached tmux server of the test's own with one pane: what a sysop's terminal is. The
// server's socket lives in a temporary directory that goes with the pane, so a run leaves neither
// a server nor a socket behind.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty.h"

namespace support {

class Tmux {
 public:
  static bool Available();

  // A pane of cols x rows running a shell command; panes are UTF-8 whatever the locale.
  Tmux(const std::string& command, int cols = 80, int rows = 25);
  // A pane running the program of opts (its Cwd, Env, Term, Cols and Rows) in a clean
  // environment; with rcFile its exit code is written there when it ends, without it the pane's
  // process is the program itself.
  explicit Tmux(const SpawnOptions& opts, const std::string& rcFile = "");
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  bool Started() const { return started_; }
  // tmux with these arguments against this server; its standard output.
  std::string Run(std::vector<std::string> args);
  std::string Capture(bool colours = false);
  // One row of the pane (1-based), as text.
  std::string Row(int row);
  // Polls the pane until its text holds needle, or pred holds for it, with a deadline; Pane keeps
  // the last capture.
  bool WaitFor(std::string_view needle, int timeoutMs);
  bool WaitPane(const std::function<bool(const std::string&)>& pred, bool colours = false,
                int timeoutMs = 10000);
  // The pane's cursor as "column,row", 1-based.
  std::string Cursor();
  void Keys(const std::vector<std::string>& keys);
  // The process the pane runs.
  pid_t PanePid();

  std::string Pane;

 private:
  void Start(const std::string& command, int cols, int rows);
  TempTree dir_;
  std::string socket_;
  bool started_ = false;
};

}  // namespace support
