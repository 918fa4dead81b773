// The sysop's record of each call: one labelled line on standard error, and --log FILE, which
// keeps that line and every start-up error with the date and time even where standard error is
// lost (a front end that gives the door the caller's socket as standard error).
#include <sys/stat.h>

#include "e2e/glimbar_e2e.h"

namespace e2e {
namespace {

constexpr int START_MS = 10000;
constexpr int EXIT_MS = 10000;

// The message of a line that starts "2026-12-25 05:01:02 glimbar[123]: ", or "" when it does not.
std::string Stamped(const std::string& line) {
  const std::string shape = "dddd-dd-dd dd:dd:dd glimbar[";
  if (line.size() < shape.size()) return "";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return "";
  }
  std::size_t i = shape.size();
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == shape.size() || line.compare(i, 3, "]: ") != 0) return "";
  return line.substr(i + 3);
}

std::vector<std::string> LogMessages(const std::string& log) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t nl = log.find('\n', at);
    std::string line = log.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    std::string message = Stamped(line);
    out.push_back(message.empty() ? "unstamped: " + line : message);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

TEST(CallLog, ARemoteCallSaysWhoAndHowOnStderrAndInTheLog) {
  Bbs bbs;
  bbs.Write();
  std::string log = bbs.Dir.Path + "/glimbar.log";
  // A line already there stays: the file is appended to, as the nodes of one BBS share it.
  support::PutFile(bbs.Files, "glimbar.log", "before\n");
  bbs.Write();
  Modem modem;
  Child door = support::Spawn(bbs.Door({"--log", log, "REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
  ASSERT_TRUE(modem.WaitFor(Highlighted(1), START_MS)) << door.StderrOut;
  modem.Send("\r");
  EXPECT_EQ(door.Wait(EXIT_MS), 0) << door.StderrOut;
  EXPECT_EQ(door.StderrOut.find(OnStderr(
                "User record: 2\r\n\xfe Call on node 2: serial COM1, charset cp437 (the default on "
                "a COM port), node messages by watch, Renegade before 04-05-96 (by the files' sizes)\r\n")),
            0u)
      << door.StderrOut;
  EXPECT_EQ(modem.In.find("Call on node"), std::string::npos) << "the sysop's line reached the caller";

  std::string text = bbs.Read("glimbar.log");
  std::vector<std::string> lines = LogMessages(text);
  ASSERT_EQ(lines.size(), 2u) << text;
  EXPECT_EQ(lines[0], "unstamped: before");
  // The log is UTF-8 for the sysop's terminal: the door's 0xFE is its black square there.
  EXPECT_EQ(lines[1].rfind("\u25a0 Call on node 2: serial COM1", 0), 0u) << text;
}

TEST(CallLog, StartUpErrorsReachTheLog) {
  struct {
    const char* name;
    std::vector<std::string> params;
    const char* message;
  } const cases[] = {
      {"MissingConfig", {"NOSUCH.CFG", "MAIN.DAT", "2"}, "\u25a0 ERROR: Unable to open file 'NOSUCH.CFG'!"},
      {"UnknownOption",
       {"--frobnicate", "REMOTE.CFG", "MAIN.DAT", "2"},
       "\u25a0 ERROR: Unknown option '--frobnicate'!"},
      {"UnknownCharset",
       {"--charset=latin1", "REMOTE.CFG", "MAIN.DAT", "2"},
       "\u25a0 ERROR: Unknown character set 'latin1' (bytes, cp437, utf8 or auto)!"},
      {"UnknownRenegadeLayout",
       {"--renegade", "1.50", "REMOTE.CFG", "MAIN.DAT", "2"},
       "\u25a0 ERROR: Unknown option '--renegade 1.50'!"},
      // The layout cannot be read: a run-time error, after the call line.
      {"MissingLayout", {"REMOTE.CFG", "NOSUCH.DAT", "2"}, "Runtime error 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.Write();
    std::string log = bbs.Dir.Path + "/node2.log";
    Modem modem;
    std::vector<std::string> params = {"--log", log};
    params.insert(params.end(), c.params.begin(), c.params.end());
    Child door = support::Spawn(bbs.Door(params, {modem.Env()}));
    EXPECT_NE(door.Wait(EXIT_MS), 0);
    std::string text = bbs.Read("node2.log");
    std::vector<std::string> lines = LogMessages(text);
    ASSERT_FALSE(lines.empty()) << door.StderrOut;
    EXPECT_EQ(lines.back().rfind(c.message, 0), 0u) << text;
  }
}

// A log that cannot be opened, or is no regular file (a FIFO, read or not, would hold the call
// in open() or at a write), is said, and the caller still gets the menu.
struct UnusableLog {
  const char* Name;
  const char* Kind;  // "missing": its directory is not there; "fifo", "read fifo": a FIFO
  const char* Reason;
};

void PrintTo(const UnusableLog& c, std::ostream* os) { *os << c.Name; }

class UnusableLogs : public ::testing::TestWithParam<UnusableLog> {};

TEST_P(UnusableLogs, CostTheCallerNothing) {
  const UnusableLog& c = GetParam();
  Bbs bbs;
  bbs.Write();
  std::string path = bbs.Dir.Path + (std::string(c.Kind) == "missing" ? "/no/such/dir/x.log" : "/log.fifo");
  int reader = -1;
  if (std::string(c.Kind) != "missing") {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    if (std::string(c.Kind) == "read fifo") reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  Modem modem;
  Child door = support::Spawn(bbs.Door({"--log", path, "REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}));
  ASSERT_TRUE(modem.WaitFor(Highlighted(1), START_MS)) << door.StderrOut;
  modem.Send("\r");
  EXPECT_EQ(door.Wait(EXIT_MS), 0);
  EXPECT_NE(door.StderrOut.find(
                OnStderr("\xfe ERROR: Unable to open the log file '" + path + "': " + c.Reason + "!")),
            std::string::npos)
      << door.StderrOut;
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(1));
  if (reader >= 0) {
    char buf[64];
    EXPECT_LE(read(reader, buf, sizeof buf), 0) << "a line went into the FIFO";
    close(reader);
  }
}

INSTANTIATE_TEST_SUITE_P(Log, UnusableLogs,
                         ::testing::Values(UnusableLog{"MissingDirectory", "missing",
                                                       "No such file or directory"},
                                           UnusableLog{"FifoWithoutReader", "fifo", "not a regular file"},
                                           UnusableLog{"FifoWithReader", "read fifo", "not a regular file"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace e2e
