/*
 * Runs a command in a detached tmux session and observes it by asking tmux for the screen, the
 * cursor and the pane's process. Each object has a server of its own, reached through a socket
 * under dir_, and Run puts that socket into every later command. A failed start does not throw; it
 * is only recorded in started_.
 */
#include "support/tmux.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace support {

bool Tmux::Available() {
  int rc = -1;
  RunProgram({"tmux", "-V"}, &rc);
  return rc == 0;
}

Tmux::Tmux(const std::string& command, int cols, int rows) { Start(command, cols, rows); }

Tmux::Tmux(const SpawnOptions& opts, const std::string& rcFile) {
  // Without an exit code to write, the shell gives way to the program: the pane's process is it.
  std::string cmd = "cd ";
  cmd += ShellQuote(opts.Cwd);
  cmd += rcFile.empty() ? " && exec" : " &&";
  // Clearing the environment removes what tmux sets for its panes, so TERM is the one asked for.
  cmd += " env -i PATH=/usr/bin:/bin HOME=/tmp LANG=C.UTF-8 TERM=" + opts.Term;
  for (const auto& word : opts.Env) cmd.append(" ").append(ShellQuote(word));
  for (const auto& word : opts.Argv) cmd.append(" ").append(ShellQuote(word));
  // Written whole under another name and renamed, so a reader never sees half of it.
  if (!rcFile.empty())
    cmd += "; echo $? > " + ShellQuote(rcFile + ".new") + " && mv " + ShellQuote(rcFile + ".new") + " " +
           ShellQuote(rcFile);
  Start(cmd, opts.Cols, opts.Rows);
}

void Tmux::Start(const std::string& command, int cols, int rows) {
  socket_ = dir_.Path + "/tmux";
  int rc = -1;
  // The empty configuration keeps the user's own settings out, and a detached session needs its
  // size given.
  RunProgram({"tmux", "-u", "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-x", std::to_string(cols),
              "-y", std::to_string(rows), command},
             &rc);
  started_ = rc == 0;
}

Tmux::~Tmux() { Run({"kill-server"}); }

std::string Tmux::Run(std::vector<std::string> args) {
  args.insert(args.begin(), {"tmux", "-u", "-S", socket_});
  return RunProgram(args);
}

std::string Tmux::Capture(bool colours) {
  std::vector<std::string> args = {"capture-pane", "-p"};
  if (colours) args.push_back("-e");
  return Run(args);
}

// Rows count from 1. For row 2 of "ab\ncd\n" the start moves to 3 and "cd" is returned; a row past
// the end gives an empty string.
std::string Tmux::Row(int row) {
  std::string screen = Capture();
  std::size_t pos = 0;
  for (int r = 1; r < row && pos != std::string::npos; ++r) {
    pos = screen.find('\n', pos);
    if (pos != std::string::npos) ++pos;
  }
  if (pos == std::string::npos) return "";
  return screen.substr(pos, screen.find('\n', pos) - pos);
}

bool Tmux::WaitFor(std::string_view needle, int timeoutMs) {
  return WaitPane([&](const std::string& p) { return p.find(needle) != std::string::npos; }, false,
                  timeoutMs);
}

bool Tmux::WaitPane(const std::function<bool(const std::string&)>& pred, bool colours, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The pane is looked at once even with a timeout of zero. Pane keeps the last capture, so after
  // a failure it shows what was there instead.
  do {
    Pane = Capture(colours);
    if (pred(Pane)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

std::string Tmux::Cursor() {
  std::string xy = Run({"display-message", "-p", "#{cursor_x} #{cursor_y}"});
  int x = 0, y = 0;
  if (std::sscanf(xy.c_str(), "%d %d", &x, &y) != 2) return "?";
  // tmux counts from 0, so its "0 4" becomes "1,5", column first.
  return std::to_string(x + 1) + "," + std::to_string(y + 1);
}

void Tmux::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys"};
  args.insert(args.end(), keys.begin(), keys.end());
  Run(args);
}

// Output without a leading number gives 0.
pid_t Tmux::PanePid() { return std::atoi(Run({"display-message", "-p", "#{pane_pid}"}).c_str()); }

}  // namespace support
