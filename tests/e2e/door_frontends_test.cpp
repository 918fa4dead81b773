// The telnet front ends shipped in examples/telnet, run as written (with the test's BBS tree and
// log put in for the installed paths, and the built door found on PATH as an installed one is):
// socat with fork, systemd's socket activation with Accept=yes, and xinetd. Each runs its door as
// an unprivileged user (nobody when the test is root): on a tree that user owns it serves two
// callers one after the other on 127.0.0.1 and logs each call; on a tree it does not own the
// caller is let go and the log says what was refused.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <fstream>
#include <sstream>

#include "e2e/tcp_e2e.h"

namespace e2e {
namespace {

constexpr int START_MS = 10000;

const std::string EXAMPLES = std::string(SOURCE_DIR) + "/examples/telnet/";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The value of "Key=" in a unit file (the first one).
std::string UnitValue(const std::string& unit, const std::string& key) {
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

// One caller: connects, its terminal answering the door's questions as a BBS terminal does, sees
// the menu, moves down and chooses with a telnet ENTER, and is let go once the door has written
// its menu and closed the connection.
void Call(Bbs& bbs, int port, int node) {
  std::string doit = bbs.Doit(node);
  support::RemoveFile(bbs.Files, doit);
  std::remove((bbs.Dir.Path + "/" + doit).c_str());
  // systemd and xinetd turn a caller away (close at once) while the node's last call has not been
  // reaped yet; such a caller simply calls again.
  int s = -1;
  std::string in;
  for (long long end = NowMs() + START_MS; NowMs() < end;) {
    s = ConnectWhenListening(port, START_MS);
    ASSERT_GE(s, 0);
    in.clear();
    if (support::ReadUntil(s, in, Highlighted(1), START_MS, support::TELNET_CALLER) || !in.empty()) break;
    close(s);
    s = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(s, 0) << "every call was turned away";
  ASSERT_NE(in.find(Highlighted(1)), std::string::npos) << in;
  support::WriteAll(s, "\x1b[B");
  ASSERT_TRUE(support::ReadUntil(s, in, Highlighted(DownFromFirst()), START_MS)) << in;
  support::WriteAll(s, std::string("\r\0", 2));
  EXPECT_TRUE(ReadToClose(s, in, START_MS)) << "the door did not end the call";
  close(s);
  EXPECT_EQ(bbs.Read(doit), DemoDoit(DownFromFirst()));
  // The sysop's messages (the record-number line among them) never reach the caller: after the
  // door's telnet requests and its character-set probe (answered as CP437) its paint comes first.
  std::size_t at = 0;
  while (at + 3 <= in.size() && in[at] == '\xff') at += 3;
  EXPECT_EQ(in.compare(at, CHARSET_PROBE.size(), CHARSET_PROBE), 0) << in.substr(0, 60);
  at = AfterProbe(in, at);
  EXPECT_EQ(in.compare(at, 4, "\x1b[2J"), 0) << in.substr(0, 60);
  EXPECT_EQ(in.find("\x1b[?1049h"), std::string::npos);
}

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;
const char* const SETPRIV = "/usr/bin/setpriv";

// What a front end needs to run its door as the BBS's user: the tree (owned by that user or not),
// a log directory that user may write, and a directory on PATH with glimbar in it.
class Frontend : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    root_ = geteuid() == 0;
    if (root_ && access(SETPRIV, X_OK) != 0) GTEST_SKIP() << "running as root, and no " << SETPRIV;
    bbs.Write();
    bin.Write("README", "");
    // The user the door runs as may not reach the build (under a home of 0700, say).
    ASSERT_EQ(symlink(Reachable(GLIMBAR_BIN).c_str(), (bin.Path + "/glimbar").c_str()), 0);
    log = logs.Path + "/glimbar.log";
    if (root_) {
      // The log's directory and the program's are the user's; the tree only when it owns it.
      ASSERT_EQ(chown(logs.Path.c_str(), NOBODY, NOBODY), 0);
      ASSERT_EQ(chmod(bin.Path.c_str(), 0755), 0);
      if (Owned()) Give(bbs.Dir.Path);
      ASSERT_EQ(chmod(bbs.Dir.Path.c_str(), 0755), 0);
      struct passwd* pw = getpwuid(NOBODY);
      ASSERT_NE(pw, nullptr);
      user = pw->pw_name;
    } else {
      struct passwd* pw = getpwuid(getuid());
      ASSERT_NE(pw, nullptr);
      user = pw->pw_name;
      // No other user to give the tree to: one it may not write stands for one it does not own.
      if (!Owned()) Lock(bbs.Dir.Path, true);
    }
  }
  void TearDown() override {
    if (!root_ && !Owned()) Lock(bbs.Dir.Path, false);
  }

  bool Owned() const { return GetParam(); }

  // argv run as the BBS's user.
  std::vector<std::string> AsUser(std::vector<std::string> argv) const {
    if (root_) argv.insert(argv.begin(), {SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
  }
  std::string OnPath() const { return "PATH=" + bin.Path + ":/usr/bin:/bin"; }
  std::string Reachable(const std::string& file) const { return root_ ? support::ReachableCopy(file) : file; }

  // The callers of each front end: on an owned tree two of them choose, each call in the log; on
  // one that is not, a caller is let go before any menu and the log says why.
  void Callers(int port) {
    if (Owned()) {
      Call(bbs, port, 2);
      Call(bbs, port, 2);
      EXPECT_TRUE(LogShows("Call on node 2")) << Log();
      return;
    }
    int s = ConnectWhenListening(port, START_MS);
    ASSERT_GE(s, 0);
    std::string in;
    EXPECT_TRUE(ReadToClose(s, in, START_MS, &support::TELNET_CALLER)) << "the caller was not let go";
    close(s);
    EXPECT_EQ(in.find(Highlighted(1)), std::string::npos);
    EXPECT_TRUE(
        LogShows("Runtime error 5: file access denied (C:\\RG\\DATA\\MULTNODE.DAT): writing "
                 "refused: Permission denied"))
        << Log();
    EXPECT_FALSE(bbs.Exists(bbs.Doit(2)));
  }

  std::string Log() const { return ReadFile(log); }
  // The door writes the log before it ends; the caller may see the close first.
  bool LogShows(const std::string& line) const {
    for (long long end = NowMs() + START_MS; NowMs() < end;) {
      if (Log().find(line) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  Bbs bbs;
  support::TempTree bin, logs;
  std::string log, user;

 private:
  static void Give(const std::string& dir) {
    ASSERT_EQ(lchown(dir.c_str(), NOBODY, NOBODY), 0);
    for (const auto& e : fs::recursive_directory_iterator(dir))
      ASSERT_EQ(lchown(e.path().c_str(), NOBODY, NOBODY), 0);
  }
  static void Lock(const std::string& dir, bool on) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (!e.is_symlink())
        chmod(e.path().c_str(), e.is_directory() ? (on ? 0555 : 0755) : (on ? 0444 : 0644));
  }
  bool root_ = false;
};

TEST_P(Frontend, Socat) {
  if (!Have("socat")) GTEST_SKIP() << "needs socat";
  int port = FreePort();
  SpawnOptions o = bbs.Door({}, {"GLIMBAR_LOG=" + log});
  std::string script = EXAMPLES + "socat-telnet.sh";
  o.Argv = AsUser({"/usr/bin/env", OnPath(), "/bin/sh", Reachable(script), std::to_string(port), "2"});
  Child socat = support::Spawn(o);
  ASSERT_TRUE(Listening(port, START_MS)) << socat.StderrOut;
  Callers(port);
}

TEST_P(Frontend, SystemdSocketUnitWithAccept) {
  if (!Have("systemd-analyze") || !Have("systemd-socket-activate"))
    GTEST_SKIP() << "needs systemd (systemd-analyze, systemd-socket-activate)";
  std::string socket = ReadFile(EXAMPLES + "glimbar-telnet.socket");
  std::string service = ReadFile(EXAMPLES + "glimbar-telnet@.service");
  ASSERT_EQ(UnitValue(socket, "Accept"), "yes");
  ASSERT_EQ(UnitValue(service, "StandardInput"), "socket");
  ASSERT_EQ(UnitValue(service, "StandardOutput"), "socket");
  ASSERT_EQ(UnitValue(service, "LogsDirectory"), "glimbar");

  // The units as installed on this tree: systemd itself checks them (with the door's full path,
  // since glimbar is installed nowhere here).
  std::string local = Replace(Replace(service, "/var/log/glimbar", logs.Path), "/srv/bbs", bbs.Dir.Path);
  local = Replace(Replace(local, "User=bbs", "User=" + user), "Group=bbs", "");
  support::TempTree units;
  units.Write("glimbar-telnet.socket", socket);
  units.Write("glimbar-telnet@.service",
              Replace(local, "ExecStart=glimbar", std::string("ExecStart=") + GLIMBAR_BIN));
  int rc = -1;
  std::string report = RunProgram({"sh", "-c",
                                   "cd " + ShellQuote(units.Path) +
                                       " && systemd-analyze verify ./glimbar-telnet.socket "
                                       "./glimbar-telnet@.service 2>&1"},
                                  &rc);
  EXPECT_EQ(rc, 0) << report;

  // What systemd does for a connection with these units: the service's command, as its user, in
  // its working directory and environment, with the connection as standard input and output;
  // glimbar is found on PATH.
  int port = FreePort();
  std::vector<std::string> exec = Words(UnitValue(local, "ExecStart"));
  ASSERT_FALSE(exec.empty());
  ASSERT_EQ(exec[0], "glimbar");
  SpawnOptions o;
  o.Cwd = UnitValue(local, "WorkingDirectory");
  o.Argv = AsUser({"/usr/bin/env", OnPath(), "/usr/bin/systemd-socket-activate", "-l",
                   "127.0.0.1:" + std::to_string(port), "--accept", "--inetd", "-E",
                   UnitValue(local, "Environment")});
  o.Argv.insert(o.Argv.end(), exec.begin(), exec.end());
  Child activate = support::Spawn(o);
  ASSERT_TRUE(Listening(port, START_MS)) << activate.StderrOut;
  Callers(port);
}

// xinetd hands the connection over as standard input, output and error alike, so the log is
// where a call leaves its lines. xinetd itself changes to the service's user, which needs root.
TEST_P(Frontend, Xinetd) {
  if (!Have("xinetd")) GTEST_SKIP() << "needs xinetd (apt-get install xinetd)";
  int port = FreePort();
  std::string conf = ReadFile(EXAMPLES + "xinetd-glimbar");
  conf = Replace(Replace(conf, "/var/log/glimbar", logs.Path), "/srv/bbs", bbs.Dir.Path);
  conf = Replace(conf, "PATH=/usr/local/bin:/usr/bin:/bin", OnPath());
  conf = Replace(Replace(conf, "= 2323", "= " + std::to_string(port)), "= bbs", "= " + user);
  support::TempTree dir;
  std::string path = dir.Write("glimbar", conf);
  SpawnOptions o;
  o.Argv = {"/usr/sbin/xinetd", "-dontfork", "-f", path, "-pidfile", dir.Path + "/pid"};
  Child xinetd = support::Spawn(o);
  ASSERT_TRUE(Listening(port, START_MS)) << xinetd.StderrOut;
  Callers(port);
}

INSTANTIATE_TEST_SUITE_P(Tree, Frontend, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& i) {
  return i.param ? "Owned" : "NotOwned";
});

}  // namespace
}  // namespace e2e
