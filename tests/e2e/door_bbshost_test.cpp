// The door as a Linux BBS host runs it (ENiGMA's door module, as docs/sysop.md sets it up): the
// host writes the node's drop file into a drop directory of its own, starts the door in the door's
// directory with an environment of its own making in place of its own (no PATH, no HOME,
// TERM=xterm, GLIMBAR_DRIVE_C from the door entry), and gives it the caller either as a pty on
// standard input, output and error (io: stdio) or as a port on 127.0.0.1 to connect to (io:
// socket). The host has stripped telnet and translates CP437 itself, so the caller's bytes are the
// door's own.
#include <filesystem>
#include <fstream>
#include <optional>

#include "e2e/tcp_e2e.h"

namespace e2e {
namespace {

constexpr int START_MS = 10000;
constexpr int EXIT_MS = 10000;

// The drop files as the host writes them for node 2 (Jane Dialup, USERS.DAT record 2): DOOR.SYS,
// or DOOR32.SYS with comm type 2 and no handle to give, or DORINFO<node>.DEF with line 10 = 2.
enum class Drop { DoorSys, Door32Sys, DorinfoDef };

// The host's install: its drop directory for node 2, holding the drop file it wrote, and the
// door's configuration for that node naming it; the demo's own drop directory is gone, so only
// the host's can be read.
struct Host {
  Bbs B;
  support::TempTree Install;
  std::string DropDir = Install.Path + "/drop/node2";

  explicit Host(Drop drop = Drop::DoorSys) {
    B.Write();
    const char* type = "GAP";
    if (drop == Drop::DoorSys) {
      Install.Write("drop/node2/DOOR.SYS", B.Read("RG/NODE2/DOOR.SYS"));
    } else if (drop == Drop::Door32Sys) {
      type = "DOOR32";
      Install.Write("drop/node2/DOOR32.SYS",
                    support::DosLines({"2", "-1", "38400", "ENiGMA BBS", "2", "Jane Dialup", "Jane", "50",
                                       "45", "1", "2"}));
    } else {
      type = "RBBS";
      Install.Write("drop/node2/DORINFO2.DEF",
                    support::DosLines({"ENiGMA BBS", "Sysop", "", "COM1", "38400 BAUD,N,8,1", "0", "JANE",
                                       "DIALUP", "Nowhere", "2", "50", "45", "-1"}));
    }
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

// How the host gives the door its caller: io: stdio, a pty on standard input, output and error
// (args --stdio NODE{node}.CFG MAIN.DAT {node}); io: socket, a port on 127.0.0.1 the door connects
// to (args --connect 127.0.0.1:{srvPort} NODE{node}.CFG MAIN.DAT {node}).
enum class Io { Stdio, Socket };

// The door on the host's line; the caller's end of it in *line.
Child Start(const Host& host, Io io, int* line, const std::vector<std::string>& before = {}) {
  std::vector<std::string> args = before;
  support::Pty pty;
  std::optional<Listener> port;
  if (io == Io::Stdio) {
    pty = support::OpenPty();
    args.push_back("--stdio");
  } else {
    port.emplace();
    args.insert(args.end(), {"--connect", "127.0.0.1:" + std::to_string(port->Port)});
  }
  args.insert(args.end(), {"NODE2.CFG", "MAIN.DAT", "2"});
  SpawnOptions o = host.Door(args);
  o.HandOver = true;  // for io: socket, standard input, output and error on /dev/null
  int slave = -1;
  if (io == Io::Stdio) {
    slave = open(pty.SlavePath.c_str(), O_RDWR | O_NOCTTY);
    o.In = o.Out = o.Err = slave;
    o.NewSession = true;
  }
  Child door = support::Spawn(o);
  if (slave >= 0) close(slave);
  *line = io == Io::Stdio ? pty.Master : port->Accept(START_MS);
  return door;
}

struct HostCase {
  const char* Name;
  Drop DropFile;
  Io How;
};

class LinuxBbsHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(LinuxBbsHost, AWholeCall) {
  Host host(GetParam().DropFile);
  int line = -1;
  Child door = Start(host, GetParam().How, &line);
  ASSERT_GE(line, 0) << "the door did not connect";
  Call(host, door, line);
  close(line);
}

INSTANTIATE_TEST_SUITE_P(DropFiles, LinuxBbsHost,
                         ::testing::Values(HostCase{"DoorSysOnItsPty", Drop::DoorSys, Io::Stdio},
                                           HostCase{"DoorSysOnItsSocket", Drop::DoorSys, Io::Socket},
                                           HostCase{"Door32SysOnItsPty", Drop::Door32Sys, Io::Stdio},
                                           HostCase{"Door32SysOnItsSocket", Drop::Door32Sys, Io::Socket}),
                         [](const ::testing::TestParamInfo<HostCase>& i) {
                           return std::string(i.param.Name);
                         });

// DORINFO<node>.DEF is read, but the door takes the caller's record from DOOR.SYS, which the host
// does not write beside it: the start ends with the file named, in the log.
TEST(LinuxBbsHostDorinfo, WithoutDoorSysTheStartEndsNamingIt) {
  Host host(Drop::DorinfoDef);
  int line = -1;
  std::string log = host.Install.Path + "/glimbar.log";
  Child door = Start(host, Io::Stdio, &line, {"--log", log});
  EXPECT_EQ(door.Wait(EXIT_MS), 2);
  const std::string said = host.Install.Read("glimbar.log");
  // The path the door looked at, as the drop-file messages name it.
  EXPECT_NE(said.find("Runtime error 2: file not found (" + host.DropDir + "/DOOR.SYS)\n"), std::string::npos)
      << said;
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
TEST(LinuxBbsHostScript, TheNodeScriptWithStdio) {
  Host host;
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
