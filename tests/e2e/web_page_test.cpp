// Callers in a web browser: examples/web's relay and page in headless Chromium (driven by
// web_page_browser.js through puppeteer-core) against the built door on the demo BBS. The page
// must show what a CP437 terminal shows for the same call, cell for cell and in the PC's colours.
// Without node, Chromium or the page's npm modules the tests are skipped, unless
// GLIM_REQUIRE_BROWSER is set (CI sets it), when a missing one fails.
#include <sys/socket.h>

#include <cstdlib>
#include <iostream>

#include "comms/ansi.h"
#include "e2e/tcp_e2e.h"
#include "platform/cp437.h"
#include "platform/screen.h"
#include "platform/screenhtml.h"
#include "platform/terminal.h"

namespace e2e {
namespace {

constexpr int START_MS = 10000;
constexpr int EXIT_MS = 10000;
constexpr int BROWSER_MS = 60000;

const std::string WEB_DIR = std::string(SOURCE_DIR) + "/examples/web";
const std::string HELP_PROMPT = "PRESS < ANY KEY > TO CONTINUE";
std::string Which(const std::string& program) {
  int rc = -1;
  std::string out = RunProgram({"sh", "-c", "command -v " + program}, &rc);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return rc == 0 ? out : "";
}

std::string FindBrowser() {
  if (const char* b = std::getenv("GLIM_BROWSER"); b && *b) return b;
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

// What is missing for the browser tests, or "".
std::string Missing(const std::string& node, const std::string& browser) {
  if (node.empty()) return "no node (Debian package nodejs)";
  if (browser.empty()) return "no headless Chromium (Debian package chromium)";
  for (const char* m : {"ws", "@xterm/xterm", "@xterm/addon-webgl", "puppeteer-core"})
    if (::access((WEB_DIR + "/node_modules/" + m + "/package.json").c_str(), R_OK) != 0)
      return std::string("no ") + m + " in examples/web/node_modules (npm ci there)";
  return "";
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The screen a CP437 terminal shows for `stream`, as the page's cells: glyph, foreground,
// background, blink; the door's own interpreter on a full 80 x 25 window.
std::string PictureJson(const std::string& stream) {
  platform::ScreenReset();
  comms::AnsiReset();
  platform::ScreenSetWindow(1, 1, 80, 25);
  for (char c : stream) comms::AnsiPutChar(static_cast<std::uint8_t>(c));
  std::string out = "[";
  for (int i = 0; i < 2000; ++i) {
    const auto ch = static_cast<unsigned char>(platform::LocalScreen.Cells[2 * i]);
    const auto attr = static_cast<unsigned char>(platform::LocalScreen.Cells[2 * i + 1]);
    out += (i ? ",[" : "[") +
           Json(ch == 0 ? " " : platform::Cp437ToUtf8(std::string(1, static_cast<char>(ch)))) + "," +
           Json(platform::CgaColour(attr & 15)) + "," + Json(platform::CgaColour((attr >> 4) & 7)) + "," +
           ((attr & 0x80) ? "1" : "0") + "]";
  }
  return out + "]";
}

// The call the page makes, on a socket with the character set fixed at CP437: the menu, the help
// screen, the menu again, the bar one button down, ENTER. The stream up to each step is the
// reference picture of that step.
struct Reference {
  std::string Menu, Help, Back, Down;
};

Reference ReferenceCall(Bbs& bbs) {
  Reference r;
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  SpawnOptions o = bbs.Door({"--stdio", "--raw", "--charset", "cp437", "REMOTE.CFG", "MAIN.DAT", "2"});
  o.HandOver = true;
  o.In = o.Out = sv[1];
  Child door = support::Spawn(o);
  close(sv[1]);
  NonBlocking(sv[0]);
  std::string in;
  // Reads until `needle` is there at or after `from`; where it ends.
  auto after = [&](std::size_t from, const std::string& needle) {
    long long end = NowMs() + START_MS;
    while (in.find(needle, from) == std::string::npos && NowMs() < end)
      support::ReadUntil(sv[0], in, needle + "\x01never", 20, support::PLAIN_TERMINAL);
    std::size_t at = in.find(needle, from);
    EXPECT_NE(at, std::string::npos) << in.substr(from);
    return at == std::string::npos ? in.size() : at + needle.size();
  };
  after(0, FirstPictureEnd());
  r.Menu = in;
  support::WriteAll(sv[0], "?");
  std::size_t at = after(in.size(), HELP_PROMPT);
  r.Help = in;
  // The menu comes back whole, the bar on the first button last.
  support::WriteAll(sv[0], "x");
  after(after(at, FirstPictureEnd()), Highlighted(1));
  r.Back = in;
  support::WriteAll(sv[0], "\x1b[B");
  after(in.size(), Highlighted(DownFromFirst()));
  r.Down = in;
  support::WriteAll(sv[0], "\r");
  EXPECT_EQ(door.Wait(EXIT_MS), 0);
  close(sv[0]);
  return r;
}

class WebCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    node = Which("node");
    browser = FindBrowser();
    if (std::string why = Missing(node, browser); !why.empty()) {
      if (std::getenv("GLIM_REQUIRE_BROWSER")) FAIL() << why << " (GLIM_REQUIRE_BROWSER is set)";
      GTEST_SKIP() << why;
    }
  }

  // Both trees as given; the reference call on the first, the pages on the second.
  void Prepare(bool mouse = false) {
    if (mouse) {
      auto layout = support::demo::Layout();
      layout.MouseFlag = "Y";
      for (Bbs* b : {&refBbs, &webBbs}) b->Put(DOOR_DIR + "/MAIN.DAT", support::LayoutBytes(layout));
    }
    refBbs.Write();
    webBbs.Write();
    ref = ReferenceCall(refBbs);
  }

  // Runs one case of the browser half; its output is the failure message.
  void Browse(const std::string& name) {
    const auto layout = support::demo::Layout();
    const auto& b = layout.Buttons.at(static_cast<std::size_t>(DownFromFirst() - 1));
    std::string setup = "{\"webDir\":" + Json(WEB_DIR) + ",\"chromium\":" + Json(browser) +
                        ",\"glimbar\":" + Json(GLIMBAR_BIN) + ",\"tree\":" + Json(webBbs.Dir.Path) +
                        ",\"doorDir\":" + Json(webBbs.Dir.Path + "/" + DOOR_DIR) +
                        ",\"log\":" + Json(webBbs.Dir.Path + "/web.log") +
                        ",\"scratch\":" + Json(scratch.Path) + ",\"doitFile\":" + Json(webBbs.Doit(2)) +
                        ",\"clickCell\":[" + std::to_string(b.X + 2) + "," + std::to_string(b.Y) +
                        "],\"palette\":[";
    for (int c = 0; c < 16; ++c) setup += (c ? "," : "") + Json(platform::CgaColour(c));
    // The hand-off as latin1 text, each byte one character, as the browser half reads the file.
    std::string doit;
    for (unsigned char c : DemoDoit(DownFromFirst())) {
      if (c < 0x80) {
        doit += static_cast<char>(c);
      } else {
        doit += static_cast<char>(0xC0 | c >> 6);
        doit += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    setup += "],\"doit\":" + Json(doit) + ",\"pictures\":{\"menu\":" + PictureJson(ref.Menu) +
             ",\"help\":" + PictureJson(ref.Help) + ",\"back\":" + PictureJson(ref.Back) +
             ",\"down\":" + PictureJson(ref.Down) + "}}";
    const std::string file = scratch.Write("setup.json", setup);
    SpawnOptions o;
    o.Argv = {node, std::string(SOURCE_DIR) + "/tests/e2e/web_page_browser.js", name, file};
    o.Cwd = scratch.Path;
    o.Env = {"HOME=" + scratch.Path};
    Child c = support::Spawn(o);
    if (c.Wait(BROWSER_MS) == 0)
      std::cout << c.StdoutOut;
    else
      ADD_FAILURE() << c.StdoutOut << c.StderrOut;
  }

  std::string node, browser;
  Bbs refBbs, webBbs;
  support::TempTree scratch;
  Reference ref;
};

TEST_F(WebCaller, SeesTheCp437PictureCellForCellAndChoosesWithKeys) {
  Prepare();
  Browse("call");
}

TEST_F(WebCaller, WithoutWebGlTheDomRendererDrawsThePicture) {
  Prepare();
  Browse("dom");
}

TEST_F(WebCaller, KeysGoAsABbsTerminalSendsThem) {
  Prepare();
  Browse("keys");
}

TEST_F(WebCaller, AClosedPageEndsItsDoorWithinASecond) {
  Prepare();
  Browse("hangup");
}

TEST_F(WebCaller, TwoPagesGetTwoNodesAThirdIsToldTheBoardIsBusy) {
  Prepare();
  Browse("pool");
}

TEST_F(WebCaller, AForeignOriginIsRefusedBeforeAnyDoor) {
  Prepare();
  Browse("origin");
}

// With the layout's mouse flag Y: xterm.js reports the page's clicks, and the door takes them.
TEST_F(WebCaller, AClickMovesTheBarAndAnotherChooses) {
  Prepare(true);
  Browse("click");
}

}  // namespace
}  // namespace e2e
