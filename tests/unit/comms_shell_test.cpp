// The sysop's shell over fake devices: COMSPEC run with the caller told to wait, then both screens
// and the cursor back; an unset or unrunnable COMSPEC comes straight back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "comms/console.h"
#include "comms/port.h"
#include "comms/shell.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "platform/screen.h"
#include "support/comms_reset.h"
#include "support/fakes.h"
#include "support/pty.h"

namespace {

using namespace comms;

// Runs the sysop's shell over a fake clock, keyboard and serial device, and checks what the caller
// is sent and what the local screen holds afterwards. Each test puts the console in a known state,
// empties the sent bytes, calls DosShell, then examines only the bytes that call produced. A
// script that leaves a file behind shows whether COMSPEC really ran.
class ShellTest : public ::testing::Test {
 protected:
  support::FakeClock clock;
  support::FakeKeyboard keyboard;
  support::FakeSerial* serial = nullptr;
  support::TempTree tree;

  void SetUp() override {
    support::ResetCommsLayer();
    platform::SetClock(&clock);
    platform::SetKeyboard(&keyboard);
    platform::ScreenSetWindow(1, 1, 80, 23);
    StartCallClock();
    auto device = std::make_unique<support::FakeSerial>();
    // The port takes ownership in the move below, so this raw pointer is kept first and is valid
    // only while the port keeps the device.
    serial = device.get();
    PortUseDevice(std::move(device));
    CallerInfo.BaudRate = 2400;
    CallerInfo.ComPort = 1;
    PortOpen(1);
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    support::ResetCommsLayer();
    platform::SetClock(nullptr);
    platform::SetKeyboard(nullptr);
  }
  std::string Sent() {
    PortFlush();
    std::string s = serial->Sent;
    serial->Sent.clear();
    return s;
  }
};

TEST_F(ShellTest, RunsComspecThenBothScreensAndTheCursorComeBack) {
  struct {
    const char* Name;
    bool Set, Executable;
    bool Runs;
  } cases[] = {
      {"a script", true, true, true}, {"unset", false, false, false}, {"not executable", true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string ran = tree.Path + "/ran";
    // A file left by an earlier case would make a shell that never ran look as if it had.
    unlink(ran.c_str());
    std::string script = tree.Write("shell.sh", "#!/bin/sh\necho \"$#\" > '" + ran + "'\n");
    chmod(script.c_str(), c.Executable ? 0755 : 0644);
    if (c.Set)
      setenv("COMSPEC", script.c_str(), 1);
    else
      unsetenv("COMSPEC");

    ConClearScreen();
    ConSetColor(10, 1);
    ConGotoXY(20, 4);
    ConWrite("THE MENU");
    ConSetColor(13, 0);
    ConGotoXY(5, 8);
    // Throws away the drawing's own output, so that the later Sent() starts with what DosShell
    // wrote.
    Sent();
    std::uint8_t before[platform::SCREEN_BYTES];
    std::copy(platform::LocalScreen.Cells, platform::LocalScreen.Cells + platform::SCREEN_BYTES, before);

    DosShell();

    EXPECT_EQ(tree.Exists("ran"), c.Runs);
    if (c.Runs) {
      EXPECT_EQ(tree.Read("ran"), "0\n");  // no arguments
    }
    // 23 rows of 80 cells at two bytes each, the window set in SetUp; the rows below it are not
    // compared.
    for (int at = 0; at < 23 * 160; ++at) ASSERT_EQ(platform::LocalScreen.Cells[at], before[at]) << at;
    EXPECT_EQ(platform::ScreenWhereX(), 5);
    EXPECT_EQ(platform::ScreenWhereY(), 8);
    EXPECT_EQ(platform::LocalScreen.CurrentAttr, 13);
    std::string sent = Sent();
    const std::string told =
        "\x1b[0;1;33;40m\x1b[0;37;40m\r\n\x1b[0;1;33;40mYour sysop has dropped to DOS.....";
    EXPECT_EQ(sent.rfind(told, 0), 0u) << sent.substr(0, 80);
    std::size_t clear = sent.find("\x1b[2J");
    ASSERT_NE(clear, std::string::npos);
    // Colour 10 on 1 goes out as 1;32;44: bright green on blue. Searching from the clear proves
    // the menu was redrawn after it.
    EXPECT_NE(sent.find("\x1b[0;1;32;44mTHE MENU", clear), std::string::npos);
    // The stream must end with colour 13 on 0 and the cursor at row 8, column 5; ANSI puts the row
    // first, ConGotoXY the column.
    const std::string back = "\x1b[0;1;35;40m \x08\x1b[8;5H";
    EXPECT_EQ(sent.substr(sent.size() - back.size()), back);
  }
}

// While the sysop is in the shell the caller's terminal is as it was before the door (its cursor
// shown, no mouse reports); the door's modes come back with the door's screen.
TEST_F(ShellTest, TheCallersCursorAndMouseArePausedForTheShell) {
  // Even with no program to run, the modes must be switched off and on again.
  unsetenv("COMSPEC");
  CallerInfo.AnsiGraphics = true;
  ConCallerModesOn(true);
  Sent();
  DosShell();
  const std::string sent = Sent();
  EXPECT_EQ(sent.rfind("\x1b[?1006l\x1b[?1000l\x1b[?25h", 0), 0u) << sent.substr(0, 40);
  const std::size_t back = sent.find("\x1b[?25l\x1b[?1000h\x1b[?1006h");
  ASSERT_NE(back, std::string::npos);
  EXPECT_NE(sent.find("\x1b[2J", back), std::string::npos);
}

}  // namespace
