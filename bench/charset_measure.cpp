// Whole-program measurements of the caller's character set on the demo BBS, over a pty as the
// COM line, by turns so a busy machine slows every side alike; nothing passes or fails.
//
//   charset_measure [--runs N] [--keys N] [--link-runs N] [--door PATH] [--link-only]
//
// 1. start to the caller holding the whole first menu: --charset utf8 against cp437 (target
//    1.1 x), and auto with a terminal that answers the probe at once against utf8: the difference
//    set beside a bare pty round trip (target: one round trip);
// 2. caller's key to the repaint at the caller: utf8 against cp437 (target 1.1 x);
// 3. the first menu over a slow link: the door on a socket (telnet spoken), the caller behind a
//    relay that holds every chunk 75 ms each way (a 150 ms round trip, RTT), from the start to the
//    caller holding the whole first menu, for a fixed character set and for auto with the callers
//    of today, each against its limit (0.5 RTT fixed, 1.5 RTT answered, 1 s + 0.5 RTT silent;
//    within 1.2 x). --link-runs N (default 15) rounds of every caller by turns; --door PATH
//    measures another glimbar (an older build) the same way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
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

// ---- 3. over a slow link ----

constexpr int ONE_WAY_MS = 75;
constexpr double RTT_MS = 2 * ONE_WAY_MS;

// A caller at the far end of the link: what its telnet client and its terminal answer.
struct Caller {
  const char* Name;
  const char* Charset;  // the door's --charset
  bool Telnet;          // the client speaks telnet
  std::string Type;     // its terminal type; empty: it refuses to give one (WONT TTYPE)
  int Column;           // the probe's answer; 0: no answer
  double LimitMs;       // from the start to the whole first menu
};

const std::string IAC = "\xff";

// The questions in what has reached the caller, each answered once, in the order asked, however
// the chunks cut them.
class FarEnd {
 public:
  explicit FarEnd(const Caller& c) {
    const std::string ttype = "\x18", naws = "\x1f";
    if (c.Telnet) {
      for (char opt : {'\x01', '\x03', '\x00'}) Ask(IAC + "\xfb" + opt, IAC + "\xfd" + opt);
      Ask(IAC + "\xfd" + ttype, IAC + (c.Type.empty() ? "\xfc" : "\xfb") + ttype);
      if (!c.Type.empty())
        Ask(IAC + "\xfa" + ttype + "\x01" + IAC + "\xf0",
            IAC + "\xfa" + ttype + '\0' + c.Type + IAC + "\xf0");
      Ask(IAC + "\xfd" + naws,
          IAC + "\xfb" + naws + IAC + "\xfa" + naws + std::string("\0\x50\0\x19", 4) + IAC + "\xf0");
    }
    if (c.Column > 0) Ask("\x1b[6n", "\x1b[1;" + std::to_string(c.Column) + "R");
  }
  std::string In;
  std::string Reply() {
    std::vector<std::pair<std::size_t, const std::string*>> asked;
    for (Question& q : questions_) {
      std::size_t at = q.Done ? std::string::npos : In.find(q.Asked);
      if (at == std::string::npos) continue;
      q.Done = true;
      asked.emplace_back(at, &q.Answer);
    }
    std::sort(asked.begin(), asked.end());
    std::string reply;
    for (const auto& a : asked) reply += *a.second;
    return reply;
  }

 private:
  struct Question {
    std::string Asked, Answer;
    bool Done = false;
  };
  void Ask(std::string asked, std::string answer) {
    questions_.push_back({std::move(asked), std::move(answer)});
  }
  std::vector<Question> questions_;
};

// How many of the door's data bytes a telnet stream holds: its commands and negotiations (which
// go on after the menu, as the client's answers come) left out, a doubled 0xFF one byte.
std::size_t DataBytes(const std::string& wire) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] != IAC[0]) {
      ++n;
      continue;
    }
    if (i + 1 >= wire.size()) break;
    unsigned char c = static_cast<unsigned char>(wire[i + 1]);
    if (c == 0xFF) {
      ++n;
      ++i;
    } else if (c == 0xFA) {
      std::size_t se = wire.find(IAC + "\xf0", i);
      if (se == std::string::npos) break;
      i = se + 1;
    } else {
      i += c >= 0xFB ? 2 : 1;
    }
  }
  return n;
}

struct LinkCall {
  double Ms = -1;      // start to the caller holding `bytes` of data; -1 when they did not come
  std::string In;      // what the caller got
  std::string Stderr;  // the door's messages (only when asked for)
};

// One call: the door on a socket, the caller behind the delaying relay. With bytes 0 the call
// runs until the caller has had 500 ms of quiet after the highlighted first button (what the first
// menu is, in this caller's form).
LinkCall CallOverLink(const Demo& demo, const std::string& door, const Caller& c, std::size_t bytes,
                      int delayMs, bool messages) {
  LinkCall r;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return r;
  int err[2] = {-1, -1};
  if (messages && pipe2(err, O_CLOEXEC) != 0) return r;
  std::vector<std::string> params = {"--stdio"};
  if (c.Charset[0]) params.insert(params.end(), {"--charset", c.Charset});
  params.insert(params.end(), {"REMOTE.CFG", "MAIN.DAT", "2"});
  support::SpawnOptions o = demo.Tree::Door(door, params);
  o.HandOver = true;
  o.In = o.Out = sv[1];
  o.Err = err[1];
  FarEnd far(c);
  struct Held {
    Clock::time_point At;
    std::string Bytes;
  };
  std::deque<Held> toCaller, toDoor;
  const std::string menuEnd = c.Column == 2 ? Utf8(Paint(1, true)) : Paint(1, true);
  auto t0 = Clock::now();
  support::Child child = support::Spawn(o);
  close(sv[1]);
  if (err[1] >= 0) close(err[1]);
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  const auto deadline = t0 + std::chrono::seconds(10);
  Clock::time_point quietSince{};
  bool sawEnd = false;
  for (;;) {
    auto now = Clock::now();
    if (now >= deadline) break;
    while (!toCaller.empty() && toCaller.front().At <= now) {
      far.In += toCaller.front().Bytes;
      toCaller.pop_front();
      std::string reply = far.Reply();
      if (!reply.empty()) toDoor.push_back({now + std::chrono::milliseconds(delayMs), reply});
      quietSince = now;
      if (bytes > 0 && DataBytes(far.In) >= bytes) {
        r.Ms = Ms(now - t0);
        break;
      }
    }
    if (r.Ms >= 0) break;
    if (bytes == 0 && !sawEnd) sawEnd = far.In.find(menuEnd) != std::string::npos;
    if (bytes == 0 && sawEnd && toCaller.empty() && now - quietSince > std::chrono::milliseconds(500)) break;
    while (!toDoor.empty() && toDoor.front().At <= now) {
      support::SendAnswer(sv[0], toDoor.front().Bytes);
      toDoor.pop_front();
    }
    auto next = deadline;
    if (!toCaller.empty()) next = std::min(next, toCaller.front().At);
    if (!toDoor.empty()) next = std::min(next, toDoor.front().At);
    if (bytes == 0) next = std::min(next, now + std::chrono::milliseconds(100));
    int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count());
    struct pollfd p {
      sv[0], POLLIN, 0
    };
    if (poll(&p, 1, std::max(0, wait)) > 0) {
      char buf[65536];
      ssize_t n = read(sv[0], buf, sizeof buf);
      if (n > 0)
        toCaller.push_back({Clock::now() + std::chrono::milliseconds(delayMs),
                            std::string(buf, static_cast<std::size_t>(n))});
      else if (n == 0)
        break;
    }
  }
  r.In = far.In;
  close(sv[0]);  // the caller hangs up
  child.Wait(10000);
  if (err[0] >= 0) {
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    support::ReadQuiet(err[0], r.Stderr, 50, 1000);
    close(err[0]);
  }
  return r;
}

// The door's choice as its call line says it ("utf8 (...)"), or what went wrong.
std::string Choice(const std::string& messages) {
  std::size_t at = messages.find("charset ");
  if (at == std::string::npos) return "(no call line)";
  std::size_t end = messages.find(", node messages", at);
  return messages.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
}

void SlowLink(const Demo& demo, const std::string& door, int rounds) {
  const double answered = 1.5 * RTT_MS, silent = 1000 + 0.5 * RTT_MS;
  const Caller callers[] = {
      {"--charset cp437, a telnet client (no decision)", "cp437", true, "XTERM", 2, 0.5 * RTT_MS},
      {"auto, a UTF-8 telnet client (type XTERM, probe column 2)", "", true, "XTERM", 2, answered},
      {"auto, a BBS terminal (type ANSI, probe column 3)", "", true, "ANSI", 3, answered},
      {"auto, a telnet client refusing a type (WONT TTYPE), UTF-8", "", true, "", 2, answered},
      {"auto, a bridge without telnet (UTF-8)", "", false, "", 2, answered},
      {"auto, a client that answers nothing", "", false, "", 0, silent},
  };
  constexpr std::size_t N = sizeof callers / sizeof callers[0];
  std::printf(
      "\n3. start to the whole first menu through a relay holding every chunk %d ms each way"
      " (RTT %.0f ms), %s\n",
      ONE_WAY_MS, RTT_MS, door.c_str());
  // The first menu of each caller, and the choice the door made for it: one call each without delay.
  std::size_t bytes[N];
  for (std::size_t i = 0; i < N; ++i) {
    LinkCall first = CallOverLink(demo, door, callers[i], 0, 0, true);
    bytes[i] = DataBytes(first.In);
    std::printf("   %-60s %6zu bytes, charset %s\n", callers[i].Name, bytes[i], Choice(first.Stderr).c_str());
  }
  std::vector<double> ms[N];
  for (int r = 0; r < rounds; ++r)
    for (std::size_t i = 0; i < N; ++i) {
      demo.Reset();
      ms[i].push_back(CallOverLink(demo, door, callers[i], bytes[i], ONE_WAY_MS, false).Ms);
    }
  std::printf("   median of %d calls each, by turns; limit, and 1.2 x it:\n", rounds);
  for (std::size_t i = 0; i < N; ++i) {
    double m = bench::MedianOfAll(ms[i]);
    const Caller& c = callers[i];
    std::printf("   %-60s %7.1f ms = %.2f RTT, limit %6.1f ms (%.2f RTT): %.2f x %s\n", c.Name, m, m / RTT_MS,
                c.LimitMs, c.LimitMs / RTT_MS, m / c.LimitMs, m >= 0 && m <= 1.2 * c.LimitMs ? "ok" : "OVER");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15, keys = 40, linkRuns = 15;
  std::string door = GLIMBAR_BIN;
  bool linkOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--link-only") == 0) linkOnly = true;
    if (i + 1 >= argc) continue;
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--keys") == 0) keys = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--link-runs") == 0) linkRuns = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--door") == 0) door = argv[++i];
  }
  Demo demo;
  if (linkOnly) {
    SlowLink(demo, door, linkRuns);
    return 0;
  }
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
  SlowLink(demo, door, linkRuns);
  return 0;
}
