// A board whose texts are in code page 866: a UTF-8 caller gets each byte as its Cyrillic
// character and what it types back as the byte, and the sysop's screen and keyboard go through the
// same page. The door in a tmux pane (the sysop's terminal), the caller on a pseudo-terminal.
#include "e2e/glimbar_e2e.h"

namespace e2e {
namespace {

constexpr int WAIT_MS = 10000;

TEST(CodePage, Cp866ChatReachesBothSidesAsCyrillic) {
  if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  Bbs bbs;
  bbs.Write();
  Modem modem;
  std::string rcFile = bbs.Dir.Path + "/rc";
  Tmux sysop(
      bbs.Door({"--codepage", "866", "--charset", "utf8", "REMOTE.CFG", "MAIN.DAT", "2"}, {modem.Env()}),
      rcFile);
  ASSERT_TRUE(sysop.Started());
  ASSERT_TRUE(sysop.WaitFor("Bar: 1", WAIT_MS)) << sysop.Capture();
  ASSERT_TRUE(modem.WaitFor(FirstPictureEnd(), WAIT_MS));
  // The menu's box drawing (0xC9 and 0xCD on every page) reaches the caller as characters.
  EXPECT_NE(modem.In.find("\u2554\u2550"), std::string::npos);
  EXPECT_EQ(modem.In.find('\xc9'), std::string::npos);

  sysop.Keys({"F10"});
  ASSERT_TRUE(modem.WaitFor(" Chat Mode ", WAIT_MS)) << sysop.Capture();
  // The caller's Cyrillic comes back to it (the door's bytes 0x86 0xE3 0xAA as characters) and is
  // on the sysop's screen.
  std::size_t before = modem.In.size();
  modem.Send("Жук");
  ASSERT_TRUE(modem.WaitFor("Жук", WAIT_MS)) << modem.In.substr(before);
  ASSERT_TRUE(sysop.WaitFor("Жук", WAIT_MS)) << sysop.Capture();
  // The sysop's reaches the caller.
  sysop.Keys({"Ёлка"});
  ASSERT_TRUE(modem.WaitFor("Ёлка", WAIT_MS)) << modem.In.substr(before);
  for (unsigned char b : {0x86, 0xE3, 0xAA, 0xF0})
    EXPECT_EQ(modem.In.find(static_cast<char>(b), before), std::string::npos) << "raw byte " << int(b);

  sysop.Keys({"Escape"});
  ASSERT_TRUE(sysop.WaitFor("The Lantern BBS", WAIT_MS)) << sysop.Capture();
  modem.Send("\r");
  ASSERT_TRUE(WaitForFile(rcFile, WAIT_MS)) << sysop.Capture();
  EXPECT_EQ(bbs.Read("rc"), "0\n");
  EXPECT_EQ(bbs.Read(bbs.Doit(2)), DemoDoit(1));
}

}  // namespace
}  // namespace e2e
