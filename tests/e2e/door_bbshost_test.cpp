// The door as a Linux BBS host runs it (ENiGMA's door module, as docs/sysop.md sets it up): the
// host writes the node's drop file into a drop directory of its own, starts the door in the door's
// directory with an environment of its own making in place of its own (no PATH, no HOME,
// TERM=xterm, GLIMBAR_DRIVE_C from the door entry), and gives it the caller either as a pty on
// standard input, output and error (io: stdio) or as a port on 127.0.0.1 to connect to (io:
// socket). The host has stripped telnet and translates CP437 itself, so the caller's bytes are the
// door's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>

#include "e2e/tcp_e2e.h"

namespace e2e {
namespace {

constexpr int START_MS = 10000;
constexpr int EXIT_MS = 10000;

// The host's side of io: socket: a port on 127.0.0.1 that the door connects to.
struct HostPort {
  int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int Port = 0;
  HostPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(Fd, 1) == 0 &&
        getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      Port = ntohs(a.sin_port);
  }
  ~HostPort() { close(Fd); }
  int Accept(int timeoutMs) {
    struct pollfd p {
      Fd, POLLIN, 0
    };
    if (poll(&p, 1, timeoutMs) != 1) return -1;
    return accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }
};

// The host's install: its drop directory for node 2, holding the drop file it wrote, and the
// door's configuration for that node naming it; the demo's own drop directory is gone, so only
// the host's can be read.
struct Host {
  Bbs B;
  support::TempTree Install;
  std::string DropDir = Install.Path + "/drop/node2";

  explicit Host(const std::string& dropFile, const std::string& type) {
    B.Write();
    Install.Write("drop/node2/" + dropFile, B.Read("RG/NODE2/DOOR.SYS"));
    B.Dir.Write(DOOR_DIR + "/NODE2.CFG",
                support::DosLines({type, DropDir, "ENiGMA BBS", "Glimbar light-bar menus", "0"}));
    std::filesystem::remove_all(B.Dir.Path + "/RG/NODE2");
  }

  // The door entry's command: its args after the program, run through env -i so that the door
  // has the entry's environment and nothing else.
  SpawnOptions Door(const std::vector<std::string>& args) const {
    SpawnOptions o;
    o.Argv = {"/usr/bin/env", "-i", "GLIMBAR_DRIVE_C=" + B.Dir.Path, "TERM=xterm", GLIMBAR_BIN};
    o.Argv.insert(o.Argv.end(), args.begin(), args.end());
    o.Cwd = B.Dir.Path + "/" + DOOR_DIR;
    return o;
  }
};

// One caller on the line the host holds: the menu, a move, ENTER; then the door has ended well
// and handed the choice over, and the caller got the door's bytes and nothing else.
void Call(Host& host, Child& door, int line) {
  std::string in;
  ASSERT_TRUE(support::ReadUntil(line, in, Highlighted(1), START_MS, support::PLAIN_TERMINAL))
      << door.StderrOut;
  support::WriteAll(line, "\x1b[B");
  ASSERT_TRUE(support::ReadUntil(line, in, Highlighted(DownFromFirst()), START_MS)) << in;
  support::WriteAll(line, "\r");
  EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
  support::ReadQuiet(line, in, 50, 1000);
  EXPECT_EQ(host.B.Read(host.B.Doit(2)), DemoDoit(DownFromFirst()));
  // The probe, answered as the host's CP437 translation answers it, then the paint; the art stays
  // CP437 (the host translates), no telnet, no sysop's view, no message of the door.
  EXPECT_EQ(in.rfind(CHARSET_PROBE, 0), 0u);
  EXPECT_EQ(in.compare(AfterProbe(in), 4, "\x1b[2J"), 0) << in.substr(0, 80);
  EXPECT_NE(in.find("\xdb"), std::string::npos) << "the art is not CP437";
  EXPECT_EQ(in.find("\xe2\x96"), std::string::npos) << "the art was sent as UTF-8";
  EXPECT_EQ(in.find("\xff"), std::string::npos) << "telnet spoken to a host that strips it";
  EXPECT_EQ(in.find("\x1b[?1049h"), std::string::npos) << "the sysop's view reached the caller";
  EXPECT_EQ(in.find("User record"), std::string::npos) << "a message of the door reached the caller";
}

// io: stdio with dropFileType DOOR: args --stdio NODE2.CFG MAIN.DAT {node}.
TEST(LinuxBbsHost, StdioOnTheHostsPtyWithDoorSys) {
  Host host("DOOR.SYS", "GAP");
  support::Pty pty = support::OpenPty();
  int slave = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  SpawnOptions o = host.Door({"--stdio", "NODE2.CFG", "MAIN.DAT", "2"});
  o.HandOver = true;
  o.In = o.Out = o.Err = slave;
  o.NewSession = true;
  Child door = support::Spawn(o);
  close(slave);
  Call(host, door, pty.Master);
  close(pty.Master);
}

// io: socket with dropFileType DOOR: args --connect 127.0.0.1:{srvPort} NODE2.CFG MAIN.DAT {node}.
TEST(LinuxBbsHost, SocketTheDoorConnectsToWithDoorSys) {
  Host host("DOOR.SYS", "GAP");
  HostPort port;
  ASSERT_GT(port.Port, 0);
  SpawnOptions o =
      host.Door({"--connect", "127.0.0.1:" + std::to_string(port.Port), "NODE2.CFG", "MAIN.DAT", "2"});
  o.HandOver = true;  // standard input, output and error on /dev/null
  Child door = support::Spawn(o);
  int line = port.Accept(START_MS);
  ASSERT_GE(line, 0) << "the door did not connect";
  Call(host, door, line);
  close(line);
}

// The sh block of docs/sysop.md's step 6 (the node script), with this tree, log and program.
std::string NodeScript(const Host& host, const std::string& log) {
  std::ifstream doc(std::string(SOURCE_DIR) + "/docs/sysop.md");
  std::string line, script;
  bool step = false, block = false;
  while (std::getline(doc, line)) {
    if (line.rfind("**6. ", 0) == 0) step = true;
    if (!step) continue;
    if (!block && line == "```sh") {
      block = true;
    } else if (block && line == "```") {
      break;
    } else if (block) {
      script += line + "\n";
    }
  }
  auto replace = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = script.find(from); at != std::string::npos; at = script.find(from, at + to.size()))
      script.replace(at, from.size(), to);
  };
  replace("/var/log/glimbar/glimbar.log", log);
  replace("/srv/bbs", host.B.Dir.Path);
  replace("exec glimbar ", std::string("exec ") + GLIMBAR_BIN + " ");
  return script;
}

// The node script of step 6, as the host's cmd with args {node} --stdio, and no environment but
// TERM: it finds its way alone, and the call leaves its line in the log.
TEST(LinuxBbsHost, TheNodeScriptWithStdio) {
  Host host("DOOR.SYS", "GAP");
  std::string log = host.Install.Path + "/glimbar.log";
  std::string script = NodeScript(host, log);
  ASSERT_NE(script.find("exec "), std::string::npos) << "no script in step 6";
  std::string path = host.Install.Write("glimbar-node.sh", script);
  support::Pty pty = support::OpenPty();
  int slave = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  SpawnOptions o;
  o.Argv = {"/usr/bin/env", "-i", "TERM=xterm", "/bin/sh", path, "2", "--stdio"};
  o.Cwd = host.Install.Path;
  o.HandOver = true;
  o.In = o.Out = o.Err = slave;
  o.NewSession = true;
  Child door = support::Spawn(o);
  close(slave);
  Call(host, door, pty.Master);
  close(pty.Master);
  EXPECT_NE(host.Install.Read("glimbar.log").find("Call on node 2: terminal on standard input/output"),
            std::string::npos)
      << host.Install.Read("glimbar.log");
}

}  // namespace
}  // namespace e2e
