// glimset --preview as the built programs run it: the page is the door's own first screen (the
// cells glimbar --paint gives) cell for cell, and a real browser shows every cell in its colours.
// The browser is headless Chromium: without it the browser test is skipped, unless
// GLIM_REQUIRE_BROWSER is set (CI sets it), when a missing browser fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/cp437.h"
#include "platform/screen.h"
#include "platform/screenhtml.h"
#include "platform/terminal.h"
#include "support/bbstree.h"
#include "support/png.h"
#include "support/pty.h"
#include "support/screenhtml_parse.h"

namespace {

constexpr int DEADLINE_MS = 15000;
constexpr int BROWSER_DEADLINE_MS = 90000;

// The background shows all 256 attributes, 12 to a row, six cells each: two letters, a full
// block, a light shade and two blanks; the demo's buttons, bottom screen and status bar come over it.
std::string ColourBackground() {
  std::vector<support::AnsiRow> rows;
  for (int a = 0; a < 256; a += 12) {
    support::AnsiRow row;
    for (int k = a; k < a + 12 && k < 256; ++k) row.push_back({k, "Ab\u2588\u2591  "});
    rows.push_back(row);
  }
  return support::demo::SCREEN_HOME + support::AnsiScreenBytes(rows);
}

class GlimsetPreview : public ::testing::Test {
 protected:
  void Build(bool colours) {
    support::BbsTree t = support::DemoTree();
    if (colours) support::PutFile(t, std::string(support::demo::DOOR_DIR) + "/MAIN.ANS", ColourBackground());
    ASSERT_EQ(support::WriteTree(tree.Path, t), "");
  }
  support::Child Run(const std::string& program, const std::vector<std::string>& args) {
    support::SpawnOptions o;
    o.Argv = {program};
    o.Argv.insert(o.Argv.end(), args.begin(), args.end());
    o.Cwd = tree.Path + "/" + support::demo::DOOR_DIR;
    o.Env = {"GLIMBAR_DRIVE_C=" + tree.Path};
    return support::Spawn(o);
  }
  // The door's own first screen: the Screen model, 4000 bytes.
  std::string Model() {
    support::Child c = Run(GLIMBAR_BIN, {"--paint", "MAIN.DAT"});
    EXPECT_EQ(c.Wait(DEADLINE_MS), 0) << c.StderrOut;
    EXPECT_EQ(c.StdoutOut.size(), static_cast<std::size_t>(platform::SCREEN_BYTES));
    return c.StdoutOut;
  }
  std::string Preview() {
    support::Child c = Run(GLIMSET_BIN, {"--preview", "MAIN.DAT"});
    EXPECT_EQ(c.Wait(DEADLINE_MS), 0) << c.StderrOut;
    EXPECT_EQ(c.StderrOut, "");
    return c.StdoutOut;
  }

  support::TempTree tree;
};

// The painted screen written to a file past the file-size limit is a disk write error (101), as
// every other write of the door; SIGXFSZ never kills it.
TEST_F(GlimsetPreview, PaintingPastTheFileSizeLimitIsAWriteError) {
  Build(false);
  support::SpawnOptions o;
  o.Argv = {"/bin/sh", "-c", std::string(GLIMBAR_BIN) + " --paint MAIN.DAT > painted.bin"};
  o.Cwd = tree.Path + "/" + support::demo::DOOR_DIR;
  o.Env = {"GLIMBAR_DRIVE_C=" + tree.Path};
  o.FileSizeLimit = 1000;
  support::Child c = support::Spawn(o);
  EXPECT_EQ(c.Wait(DEADLINE_MS), 101) << c.StderrOut;
}

std::string At(int x, int y) { return "column " + std::to_string(x) + ", row " + std::to_string(y); }

TEST_F(GlimsetPreview, ThePageIsTheDoorsFirstScreenCellByCell) {
  for (bool colours : {false, true}) {
    Build(colours);
    const std::string model = Model();
    ASSERT_EQ(model.size(), static_cast<std::size_t>(platform::SCREEN_BYTES));
    std::vector<support::HtmlCell> cells = support::ParseScreenHtml(Preview());
    ASSERT_EQ(cells.size(), 2000u);
    for (int i = 0; i < 2000; ++i) {
      const auto ch = static_cast<std::uint8_t>(model[2 * i]),
                 attr = static_cast<std::uint8_t>(model[2 * i + 1]);
      const support::HtmlCell& c = cells[static_cast<std::size_t>(i)];
      ASSERT_EQ(c.Glyph, ch == 0 ? U' ' : platform::Cp437ToUnicode(ch)) << At(i % 80 + 1, i / 80 + 1);
      ASSERT_EQ(c.Fg, attr & 15) << At(i % 80 + 1, i / 80 + 1);
      ASSERT_EQ(c.Bg, (attr >> 4) & 7) << At(i % 80 + 1, i / 80 + 1);
      ASSERT_EQ(c.Blink, (attr & 0x80) != 0) << At(i % 80 + 1, i / 80 + 1);
    }
  }
  // What the caller sees first: the demo's highlighted button 1 and the status bar.
  const std::string model = Model();
  auto row = [&](int y) {
    std::string s;
    for (int x = 0; x < 80; ++x) s += model[(y - 1) * 160 + x * 2];
    return s;
  };
  EXPECT_NE(row(9).find(" Scan New Messages"), std::string::npos) << row(9);
  EXPECT_EQ(static_cast<std::uint8_t>(model[(9 - 1) * 160 + (8 - 1) * 2 + 1]), 14 | 1 << 4);
  EXPECT_EQ(row(23).substr(0, 8), "Node: 1 ");
}

TEST_F(GlimsetPreview, AnUnreadableLayoutGivesItsDosErrorAndNoPage) {
  Build(false);
  support::Child c = Run(GLIMSET_BIN, {"--preview", "NOPE.DAT"});
  EXPECT_EQ(c.Wait(DEADLINE_MS), 2);
  EXPECT_EQ(c.StdoutOut, "");
  EXPECT_NE(c.StderrOut.find("Runtime error 2"), std::string::npos) << c.StderrOut;
}

// glimset with no glimbar beside it, on a PATH whose glimbar is missing or may not be run: the
// message says a missing one cannot be started, and why for one that is there.
TEST_F(GlimsetPreview, AGlimbarThatCannotBeStartedIsNamedWithWhy) {
  Build(false);
  support::TempTree alone, path;
  // A copy of glimset with nothing beside it, so glimbar is looked for on PATH.
  const std::string copy = alone.Path + "/glimset";
  {
    std::ifstream in(GLIMSET_BIN, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
  struct Case {
    bool There;
    std::string Tail;
  };
  for (const Case& c : {Case{false, "glimbar cannot be started\n"},
                        Case{true, "glimbar cannot be started: Permission denied\n"}}) {
    if (c.There) path.Write("glimbar", "#!/bin/sh\n");  // no execute bit
    support::Child run = Run("/usr/bin/env", {"PATH=" + path.Path, copy, "--preview", "MAIN.DAT"});
    EXPECT_EQ(run.Wait(DEADLINE_MS), 1) << run.StderrOut;
    EXPECT_EQ(run.StdoutOut, "");
    EXPECT_EQ(run.StderrOut.substr(run.StderrOut.size() - std::min(run.StderrOut.size(), c.Tail.size())),
              c.Tail)
        << run.StderrOut;
  }
}

std::string FindBrowser() {
  if (const char* b = std::getenv("GLIM_BROWSER"); b && *b) return b;
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

std::uint32_t Rgb(const char* hex) { return static_cast<std::uint32_t>(std::strtoul(hex + 1, nullptr, 16)); }

int Distance(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int shift : {16, 8, 0})
    d += std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255));
  return d;
}

// Glyphs that fill most of their cell: their cell may be mostly foreground.
bool Dense(std::uint8_t ch) {
  return ch == 0xDB || ch == 0xB2 || ch == 0xB1 || ch == 0xDC || ch == 0xDD || ch == 0xDE || ch == 0xDF ||
         ch == 0x08 || ch == 0x0A;
}

bool Blank(std::uint8_t ch) { return ch == 0 || ch == ' ' || ch == 0xFF; }

TEST_F(GlimsetPreview, ABrowserShowsEveryCellInItsColours) {
  const std::string browser = FindBrowser();
  if (browser.empty()) {
    if (std::getenv("GLIM_REQUIRE_BROWSER")) FAIL() << "no headless Chromium (GLIM_REQUIRE_BROWSER is set)";
    GTEST_SKIP() << "no headless Chromium here (Debian package chromium)";
  }
#ifndef GLIM_HAVE_ZLIB
  FAIL() << "built without zlib: the screenshot cannot be read";
#else
  Build(true);
  const std::string model = Model();
  ASSERT_EQ(model.size(), static_cast<std::size_t>(platform::SCREEN_BYTES));
  const std::string page = tree.Write("menu.html", Preview());
  const std::string shot = tree.Path + "/menu.png";
  const int width = 80 * platform::HTML_CELL_WIDTH, height = 25 * platform::HTML_CELL_HEIGHT;
  support::SpawnOptions o;
  o.Argv = {browser,
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--hide-scrollbars",
            "--force-device-scale-factor=1",
            "--window-size=" + std::to_string(width) + "," + std::to_string(height),
            "--screenshot=" + shot,
            "file://" + page};
  o.Cwd = tree.Path;
  o.Env = {"HOME=" + tree.Path};
  support::Child c = support::Spawn(o);
  ASSERT_EQ(c.Wait(BROWSER_DEADLINE_MS), 0) << c.StderrOut;
  ASSERT_TRUE(tree.Exists("menu.png")) << c.StderrOut;
  if (const char* keep = std::getenv("GLIM_KEEP_SCREENSHOT")) std::ofstream(keep) << tree.Read("menu.png");

  support::Image img;
  ASSERT_EQ(support::DecodePng(tree.Read("menu.png"), img), "");
  ASSERT_EQ(img.Width, width);
  ASSERT_EQ(img.Height, height);
  int checked = 0;
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 80; ++x) {
      const auto ch = static_cast<std::uint8_t>(model[(y * 80 + x) * 2]);
      const auto attr = static_cast<std::uint8_t>(model[(y * 80 + x) * 2 + 1]);
      const std::uint32_t bg = Rgb(platform::CgaColour((attr >> 4) & 7)),
                          fg = Rgb(platform::CgaColour(attr & 15));
      int onBg = 0, nearFg = 0, cellPixels = platform::HTML_CELL_WIDTH * platform::HTML_CELL_HEIGHT;
      for (int py = 0; py < platform::HTML_CELL_HEIGHT; ++py) {
        for (int px = 0; px < platform::HTML_CELL_WIDTH; ++px) {
          std::uint32_t p = img.At(x * platform::HTML_CELL_WIDTH + px, y * platform::HTML_CELL_HEIGHT + py);
          // A glyph drawn in its own background colour still rounds a shade off at its edges.
          onBg += Distance(p, bg) <= 6;
          nearFg += Distance(p, fg) <= 48;
        }
      }
      SCOPED_TRACE(At(x + 1, y + 1) + ", character " + std::to_string(ch) + ", attribute " +
                   std::to_string(attr));
      if (Blank(ch) || fg == bg) {
        EXPECT_EQ(onBg, cellPixels);
      } else if (Dense(ch)) {
        EXPECT_GT(onBg + nearFg, 0);
        EXPECT_GT(nearFg, 0);
      } else {
        // The background shows around the glyph (a third of the cell at least, as a wide M leaves),
        // and the glyph is drawn in its own colour.
        EXPECT_GE(onBg * 3, cellPixels);
        EXPECT_GT(nearFg, 0);
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 2000);
#endif
}

}  // namespace
