// The telnet front ends shipped in examples/telnet, run as written (with the built door and the
// test's BBS tree put in for the installed paths): socat with fork, systemd's socket activation
// with Accept=yes, and xinetd. Each serves two callers one after the other on 127.0.0.1.
#include <pwd.h>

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

// One caller: connects, sees the menu, moves down and chooses with a telnet ENTER, and is let go
// once the door has written its menu and closed the connection.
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
    if (support::ReadUntil(s, in, Highlighted(1), START_MS) || !in.empty()) break;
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
  // door's telnet requests its paint comes first.
  std::size_t at = 0;
  while (at + 3 <= in.size() && in[at] == '\xff') at += 3;
  EXPECT_EQ(in.compare(at, 4, "\x1b[2J"), 0) << in.substr(0, 40);
  EXPECT_EQ(in.find("\x1b[?1049h"), std::string::npos);
}

TEST(Frontends, SocatWithFork) {
  if (!Have("socat")) GTEST_SKIP() << "needs socat";
  Bbs bbs;
  bbs.Write();
  int port = FreePort();
  SpawnOptions o = bbs.Door({}, {std::string("GLIMBAR=") + GLIMBAR_BIN});
  o.Argv = {"/bin/sh", EXAMPLES + "socat-telnet.sh", std::to_string(port), "2"};
  Child socat = support::Spawn(o);
  ASSERT_TRUE(Listening(port, START_MS)) << socat.StderrOut;
  Call(bbs, port, 2);
  Call(bbs, port, 2);
}

TEST(Frontends, SystemdSocketUnitWithAccept) {
  if (!Have("systemd-analyze") || !Have("systemd-socket-activate"))
    GTEST_SKIP() << "needs systemd (systemd-analyze, systemd-socket-activate)";
  Bbs bbs;
  bbs.Write();
  std::string socket = ReadFile(EXAMPLES + "glimbar-telnet.socket");
  std::string service = ReadFile(EXAMPLES + "glimbar-telnet@.service");
  ASSERT_EQ(UnitValue(socket, "Accept"), "yes");
  ASSERT_EQ(UnitValue(service, "StandardInput"), "socket");
  ASSERT_EQ(UnitValue(service, "StandardOutput"), "socket");

  // The units as installed on this tree: systemd itself checks them.
  struct passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  std::string local = Replace(Replace(service, "/usr/bin/glimbar", GLIMBAR_BIN), "/srv/bbs", bbs.Dir.Path);
  local = Replace(Replace(local, "User=bbs", std::string("User=") + me->pw_name), "Group=bbs", "");
  support::TempTree units;
  units.Write("glimbar-telnet.socket", socket);
  units.Write("glimbar-telnet@.service", local);
  int rc = -1;
  std::string report = RunProgram({"sh", "-c",
                                   "cd " + ShellQuote(units.Path) +
                                       " && systemd-analyze verify ./glimbar-telnet.socket "
                                       "./glimbar-telnet@.service 2>&1"},
                                  &rc);
  EXPECT_EQ(rc, 0) << report;

  // What systemd does for a connection with these units: the service's command, in its working
  // directory and environment, with the connection as standard input and output.
  int port = FreePort();
  std::vector<std::string> exec = Words(UnitValue(local, "ExecStart"));
  ASSERT_FALSE(exec.empty());
  SpawnOptions o;
  o.Cwd = UnitValue(local, "WorkingDirectory");
  o.Argv = {"/usr/bin/systemd-socket-activate",
            "-l",
            "127.0.0.1:" + std::to_string(port),
            "--accept",
            "--inetd",
            "-E",
            UnitValue(local, "Environment")};
  o.Argv.insert(o.Argv.end(), exec.begin(), exec.end());
  Child activate = support::Spawn(o);
  ASSERT_TRUE(Listening(port, START_MS)) << activate.StderrOut;
  Call(bbs, port, 2);
  Call(bbs, port, 2);
}

// xinetd hands the connection over as standard input, output and error alike.
TEST(Frontends, Xinetd) {
  if (!Have("xinetd")) GTEST_SKIP() << "needs xinetd";
  Bbs bbs;
  bbs.Write();
  int port = FreePort();
  struct passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  std::string conf = ReadFile(EXAMPLES + "xinetd-glimbar");
  conf = Replace(Replace(conf, "/usr/bin/glimbar", GLIMBAR_BIN), "/srv/bbs", bbs.Dir.Path);
  conf =
      Replace(Replace(conf, "= 2323", "= " + std::to_string(port)), "= bbs", std::string("= ") + me->pw_name);
  support::TempTree dir;
  std::string path = dir.Write("glimbar", conf);
  SpawnOptions o;
  o.Argv = {"/usr/sbin/xinetd", "-dontfork", "-f", path, "-pidfile", dir.Path + "/pid"};
  Child xinetd = support::Spawn(o);
  ASSERT_TRUE(Listening(port, START_MS)) << xinetd.StderrOut;
  Call(bbs, port, 2);
  Call(bbs, port, 2);
}

}  // namespace
}  // namespace e2e
