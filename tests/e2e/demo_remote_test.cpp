// scripts/demo.sh in its two remote modes, run as a user runs it (with the programs already
// built): the door waits until the caller is there, and a caller who quits ends it at once.
#include <libgen.h>

#include <functional>

#include "e2e/tcp_e2e.h"

namespace e2e {
namespace {

constexpr int START_MS = 15000;

std::string BuildDir() {
  std::string bin = GLIMBAR_BIN;
  return bin.substr(0, bin.rfind('/'));
}

SpawnOptions Demo(const std::string& mode, const support::TempTree& tmp, std::vector<std::string> env = {}) {
  SpawnOptions o;
  o.Argv = {"/bin/bash", std::string(SOURCE_DIR) + "/scripts/demo.sh", mode};
  o.Env = {"GLIMBAR_DEMO_PREBUILT=1", "GLIMBAR_BUILD_DIR=" + BuildDir(), "TMPDIR=" + tmp.Path};
  o.Env.insert(o.Env.end(), env.begin(), env.end());
  o.ConsoleOnPty = true;  // the sysop's terminal
  return o;
}

// The text between prefix and end in the console output.
std::string Between(const std::string& out, const std::string& prefix, const std::string& end) {
  std::size_t at = out.find(prefix);
  if (at == std::string::npos) return "";
  at += prefix.size();
  return out.substr(at, out.find(end, at) - at);
}

void QuitAndExpectTheEnd(Child& demo, int caller, const support::Answers& answers) {
  std::string in;
  ASSERT_TRUE(support::ReadUntil(caller, in, Highlighted(1), START_MS, answers)) << in;
  long long quit = NowMs();
  close(caller);
  ASSERT_TRUE(demo.WaitConsole("glimbar ended with exit code 0.", 5000)) << demo.ConsoleOut;
  // Noticed at once, not after the three-minute inactivity limit.
  EXPECT_LT(NowMs() - quit, 5000);
  EXPECT_TRUE(demo.WaitConsole("No DOIT2.MNU was written", 5000));
  EXPECT_EQ(demo.Wait(5000), 0);
}

TEST(Demo, RemotePtyWaitsForTheCallerAndEndsWhenTheyQuit) {
  if (!Have("socat")) GTEST_SKIP() << "needs socat";
  support::TempTree tmp;
  Child demo = support::Spawn(Demo("--remote-pty", tmp));
  ASSERT_TRUE(demo.WaitConsole("(Ctrl-] hangs up)", START_MS)) << demo.ConsoleOut;
  std::string path =
      Between(demo.ConsoleOut, "Waiting for the caller of node 2 (COM1) on the pseudo-terminal ", ". From");
  ASSERT_FALSE(path.empty()) << demo.ConsoleOut;
  // Nobody there yet: the door has not started, so nothing is sent or lost.
  demo.Drain(300, 1000);
  EXPECT_EQ(demo.ConsoleOut.find("Jane Dialup"), std::string::npos);
  int caller = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(caller, 0) << path;
  QuitAndExpectTheEnd(demo, caller, support::PLAIN_TERMINAL);
}

// The caller's program on the demo's TCP port, as its banner says to connect, until the door
// has ended with a choice.
void CallAndChoose(const std::function<std::vector<std::string>(const std::string& port)>& caller) {
  support::TempTree tmp;
  int port = FreePort();
  Child demo = support::Spawn(Demo("--remote", tmp, {"GLIMBAR_DEMO_PORT=" + std::to_string(port)}));
  ASSERT_TRUE(Listening(port, START_MS)) << demo.ConsoleOut;
  SpawnOptions o;
  o.Argv = caller(std::to_string(port));
  o.ConsoleOnPty = true;
  Child call = support::Spawn(o);
  // Either program answers the door's telnet itself; its terminal answers the probe.
  ASSERT_TRUE(call.WaitConsole(Highlighted(1), START_MS, support::PLAIN_TERMINAL)) << call.ConsoleOut;
  call.Drain(300, 2000);  // the negotiation has gone both ways: none of it moved the bar or showed
  EXPECT_EQ(call.ConsoleOut.find(Highlighted(DownFromFirst())), std::string::npos);
  EXPECT_EQ(call.ConsoleOut.find("\xff"), std::string::npos) << "a telnet command reached the screen";
  call.Type("\x1b[B");  // no ENTER: character mode sends the arrow at once
  ASSERT_TRUE(call.WaitConsole(Highlighted(DownFromFirst()), START_MS)) << call.ConsoleOut;
  call.Type("\r");
  ASSERT_TRUE(demo.WaitConsole("glimbar ended with exit code 0.", START_MS)) << demo.ConsoleOut;
  EXPECT_TRUE(demo.WaitConsole("It handed this menu to Renegade", 5000)) << demo.ConsoleOut;
  EXPECT_EQ(demo.Wait(5000), 0);
}

// A telnet client gets character mode and the door's echo, so an arrow key moves the bar at once.
TEST(Demo, RemoteTcpSpeaksTelnetToATelnetClient) {
  if (!Have("socat") || !Have("telnet")) GTEST_SKIP() << "needs socat and inetutils-telnet";
  CallAndChoose([](const std::string& port) {
    return std::vector<std::string>{"/usr/bin/telnet", "127.0.0.1", port};
  });
}

// The demo's own caller answers the door's telnet and shows none of it.
TEST(Demo, RemoteTcpWithTheDemoCaller) {
  if (!Have("socat")) GTEST_SKIP() << "needs socat";
  CallAndChoose([](const std::string& port) {
    return std::vector<std::string>{BuildDir() + "/democaller", "127.0.0.1:" + port};
  });
}

TEST(Demo, RemoteTcpEndsWhenTheCallerQuits) {
  if (!Have("socat")) GTEST_SKIP() << "needs socat";
  support::TempTree tmp;
  int port = FreePort();
  Child demo = support::Spawn(Demo("--remote", tmp, {"GLIMBAR_DEMO_PORT=" + std::to_string(port)}));
  ASSERT_TRUE(Listening(port, START_MS)) << demo.ConsoleOut;
  int caller = ConnectWhenListening(port, START_MS);
  ASSERT_GE(caller, 0);
  QuitAndExpectTheEnd(demo, caller, support::TELNET_CALLER);
}

// The telnet front ends a sysop starts by hand: each says in one line where it listens and for
// which node; started again on the same port, the second says in one line that the port is taken
// and how to choose another, and ends.
struct FrontEnd {
  const char* Name;
  std::function<SpawnOptions(const support::TempTree&, const std::string& port)> Start;
  std::function<std::string(int port)> Listens, Taken;
};

TEST(Demo, FrontEndsSayWhereTheyListenAndNameATakenPort) {
  if (!Have("socat")) GTEST_SKIP() << "needs socat";
  const std::string script = std::string(SOURCE_DIR) + "/examples/telnet/socat-telnet.sh";
  const std::vector<FrontEnd> cases = {
      {"socat-telnet.sh",
       [&](const support::TempTree& tmp, const std::string& port) {
         SpawnOptions o;
         o.Argv = {"/bin/sh", script, port, "2"};
         o.Cwd = tmp.Path;
         return o;
       },
       [](int port) {
         return "socat-telnet.sh: telnet callers on 127.0.0.1:" + std::to_string(port) + " reach node 2";
       },
       [](int port) {
         return "socat-telnet.sh: port " + std::to_string(port) +
                " is in use by another program: give another as the first argument (socat-telnet.sh " +
                std::to_string(port + 1) + " 2)";
       }},
      {"demo.sh --remote",
       [](const support::TempTree& tmp, const std::string& port) {
         return Demo("--remote", tmp, {"GLIMBAR_DEMO_PORT=" + port});
       },
       [](int port) {
         return "Waiting for the caller of node 2 (COM1) on 127.0.0.1:" + std::to_string(port) + ".";
       },
       [](int port) {
         return "Port " + std::to_string(port) +
                " is in use by another program: choose another with GLIMBAR_DEMO_PORT=" +
                std::to_string(port + 1);
       }},
  };
  for (const FrontEnd& c : cases) {
    SCOPED_TRACE(c.Name);
    support::TempTree tmp;
    int port = FreePort();
    Child first = support::Spawn(c.Start(tmp, std::to_string(port)));
    ASSERT_TRUE(Listening(port, START_MS)) << first.ConsoleOut << first.StderrOut;
    first.Drain(50, 1000);
    EXPECT_NE((first.ConsoleOut + first.StdoutOut + first.StderrOut).find(c.Listens(port)), std::string::npos)
        << first.ConsoleOut << first.StderrOut;

    Child second = support::Spawn(c.Start(tmp, std::to_string(port)));
    EXPECT_EQ(second.Wait(START_MS), 1);
    std::string said = second.ConsoleOut + second.StdoutOut + second.StderrOut;
    EXPECT_NE(said.find(c.Taken(port)), std::string::npos) << said;
    EXPECT_EQ(Count(said, "\n"), 1u) << said;
    // The demo's own socat goes with it on SIGTERM.
    kill(first.Pid, SIGTERM);
    first.Wait(START_MS);
  }
}

}  // namespace
}  // namespace e2e
