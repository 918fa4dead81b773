// Whole-program measurements of the caller's character set on the demo BBS, over a pty as the
// COM line, by turns so a busy machine slows every side alike; nothing passes or fails.
//
//   charset_measure [--runs N] [--keys N]
//
// 1. start to the caller holding the whole first menu: --charset utf8 against cp437 (target
//    1.1 x), and auto with a terminal that answers the probe at once against utf8: the difference
//    set beside a bare pty round trip (target: one round trip);
// 2. caller's key to the repaint at the caller: utf8 against cp437 (target 1.1 x).
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comms/charset.h"
#include "measure_support.h"
#include "support/bbstree.h"
#include "support/pty.h"

namespace {

using bench::Clock;
using bench::Modem;
using bench::Ms;
using bench::Paint;

struct Demo : bench::Tree {
  Demo() : Tree("charset_measure", "demo tree", support::DemoTree()) {}
  support::SpawnOptions Door(const std::string& charset, const Modem& modem) const {
    return Tree::Door(GLIMBAR_BIN, {"--charset", charset, "REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()});
  }
};

std::string Utf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) out += comms::Utf8FormOf(static_cast<std::uint8_t>(c));
  return out;
}

// Start to the whole first paint: `bytes` of it, the probe and its answer included in auto.
double StartToMenuMs(const Demo& demo, const std::string& charset, bool answer, std::size_t bytes) {
  Modem caller;
  caller.AnswerProbe = answer;
  return bench::StartToMenuMs(caller, demo.Door(charset, caller), bytes, 10000);
}

// The first paint's length in each mode: what the caller has once the door waits for a key.
std::size_t FirstPaintBytes(const Demo& demo, const std::string& charset, bool answer) {
  Modem caller;
  caller.AnswerProbe = answer;
  return bench::FirstPaint(caller, demo.Door(charset, caller), 10000).size();
}

// Key to the whole repaint at the caller, keys alternately down and up.
std::vector<double> KeyToRepaintMs(const Demo& demo, const std::string& charset, int keys) {
  Modem caller;
  support::Child door = support::Spawn(demo.Door(charset, caller));
  std::vector<double> out;
  bool utf8 = charset == "utf8";
  auto form = [&](const std::string& s) { return utf8 ? Utf8(s) : s; };
  if (!caller.WaitFor(form(Paint(1, true)), 0, 10000)) return out;
  support::ReadQuiet(caller.Line.Master, caller.In, 200, 3000);
  out = bench::SendKeys(caller, keys, "B", "A", form);
  caller.HangUp();
  door.Wait(10000);
  return out;
}

// A process that echoes every byte of a pty's slave back: the bare round trip.
double EchoRoundTripMs(int samples) {
  support::Pty pty = support::OpenPty();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = bench::OpenRawSlave(pty.SlavePath);
    char c;
    while (read(fd, &c, 1) == 1) write(fd, &c, 1);
    _exit(0);
  }
  std::vector<double> rt;
  std::string in;
  for (int i = 0; i < samples + 5; ++i) {
    std::size_t mark = in.size();
    auto t0 = Clock::now();
    support::WriteAll(pty.Master, "x");
    auto end = Clock::now() + std::chrono::seconds(5);
    while (in.size() == mark && Clock::now() < end) {
      struct pollfd p {
        pty.Master, POLLIN, 0
      };
      poll(&p, 1, 50);
      support::ReadQuiet(pty.Master, in, 0, 50);
    }
    if (i >= 5) rt.push_back(Ms(Clock::now() - t0));  // the first few settle the echo process
  }
  close(pty.Master);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return bench::MedianOfAll(rt);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15, keys = 40;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--keys") == 0) keys = std::atoi(argv[++i]);
  }
  Demo demo;
  std::size_t cp437Bytes = FirstPaintBytes(demo, "cp437", false);
  std::size_t utf8Bytes = FirstPaintBytes(demo, "utf8", false);
  std::size_t autoBytes = FirstPaintBytes(demo, "auto", true);
  std::printf("first paint: cp437 %zu bytes, utf8 %zu bytes, auto (answered as UTF-8) %zu bytes\n",
              cp437Bytes, utf8Bytes, autoBytes);

  std::vector<double> cp437, utf8, autoAnswered;
  for (int r = 0; r < runs; ++r) {
    cp437.push_back(StartToMenuMs(demo, "cp437", false, cp437Bytes));
    utf8.push_back(StartToMenuMs(demo, "utf8", false, utf8Bytes));
    autoAnswered.push_back(StartToMenuMs(demo, "auto", true, autoBytes));
  }
  double rtt = EchoRoundTripMs(50);
  double c = bench::MedianOfAll(cp437), u = bench::MedianOfAll(utf8), a = bench::MedianOfAll(autoAnswered);
  std::printf("\n1. start to the whole first menu (median of %d runs each, by turns)\n", runs);
  std::printf("   cp437 %.2f ms, utf8 %.2f ms: %.2f x (target 1.1 x)\n", c, u, u / c);
  std::printf("   auto, probe answered at once: %.2f ms, %.3f ms over utf8; a bare pty round trip %.3f ms\n",
              a, a - u, rtt);

  std::vector<double> kc, ku;
  for (int r = 0; r < 3; ++r) {
    std::vector<double> x = KeyToRepaintMs(demo, "cp437", keys), y = KeyToRepaintMs(demo, "utf8", keys);
    kc.insert(kc.end(), x.begin(), x.end());
    ku.insert(ku.end(), y.begin(), y.end());
  }
  double mc = bench::MedianOfAll(kc), mu = bench::MedianOfAll(ku);
  std::printf("\n2. key to repaint at the caller (median of %zu and %zu keys)\n", kc.size(), ku.size());
  std::printf("   cp437 %.3f ms, utf8 %.3f ms: %.2f x (target 1.1 x)\n", mc, mu, mu / mc);
  return 0;
}
