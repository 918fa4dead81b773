// What the door's unit tests share: every module back to a fresh process, fake devices in place,
// and a small Renegade tree in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/layoutfile.h"
#include "comms/ansi.h"
#include "comms/console.h"
#include "comms/keys.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "door/buttons.h"
#include "door/doormain.h"
#include "door/layer.h"
#include "door/menu.h"
#include "door/nodemsg.h"
#include "door/renegade.h"
#include "platform/screen.h"
#include "support/comms_reset.h"
#include "support/fakes.h"
#include "support/pty.h"
#include "support/screenrow.h"

namespace doortest {

// A button for a layout built in a test; numbers are written as the editor writes them.
struct ButtonSpec {
  std::string Title;
  std::string MenuName = "MAIN";
  int X = 1, Y = 1;
  int Down = 0, Right = 0, Up = 0, Left = 0;
  std::string CommandKey;
  int NormalFg = 7, NormalBg = 0, HighFg = 15, HighBg = 1;
  std::string PauseFlag;
};

inline ButtonSpec Btn(std::string title, std::string menu = "MAIN", int x = 1, int y = 1, int down = 0,
                      int right = 0, int up = 0, int left = 0, std::string key = "") {
  ButtonSpec b;
  b.Title = std::move(title);
  b.MenuName = std::move(menu);
  b.X = x;
  b.Y = y;
  b.Down = down;
  b.Right = right;
  b.Up = up;
  b.Left = left;
  b.CommandKey = std::move(key);
  return b;
}

inline std::string Two(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

// A layout file's bytes, as the editor would save them.
inline std::string LayoutBytes(const std::string& mnuPath, const std::string& dataPath, int defaultButton,
                               const std::vector<ButtonSpec>& buttons, const std::string& bottomFile = "",
                               const std::string& fallback = "MAIN", const std::string& background = "") {
  auto layout = std::make_unique<common::LayoutFile>();
  common::LayoutSettings& s = layout->Settings;
  s.MnuPath = mnuPath;
  s.BackgroundFile = background;
  s.DataPath = dataPath;
  s.DefaultButton = static_cast<std::int16_t>(defaultButton);
  s.BottomFile = bottomFile;
  s.MouseFlag = "N";
  s.FallbackMenu = fallback;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const ButtonSpec& in = buttons[i];
    common::Button& b = layout->Buttons[i];
    b.Title = in.Title;
    b.MenuName = in.MenuName;
    b.X = Two(in.X);
    b.Y = Two(in.Y);
    b.Down = static_cast<std::int16_t>(in.Down);
    b.Right = static_cast<std::int16_t>(in.Right);
    b.Up = static_cast<std::int16_t>(in.Up);
    b.Left = static_cast<std::int16_t>(in.Left);
    b.CommandKey = in.CommandKey;
    b.NormalFg = Two(in.NormalFg);
    b.NormalBg = Two(in.NormalBg);
    b.HighFg = Two(in.HighFg);
    b.HighBg = Two(in.HighBg);
    b.PauseFlag = in.PauseFlag;
  }
  layout->ButtonCount = static_cast<int>(buttons.size());
  return common::FormatLayout(*layout);
}

// CR LF after every line.
inline std::string DosLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// n records of size bytes, byte i of record r holding (r * 31 + i * 7 + 1) & 0xFF, so any byte
// that moves or changes shows.
inline std::string PatternRecords(int n, std::size_t size) {
  std::string out;
  for (int r = 0; r < n; ++r)
    for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>((r * 31 + i * 7 + 1) & 0xFF));
  return out;
}

using support::Row;

inline void ResetAllModules() {
  door::LayerReset();
  support::ResetCommsLayer();
}

class DoorTest : public ::testing::Test {
 protected:
  support::TempTree Tree;
  support::FakeClock Clock;
  support::FakeKeyboard Keyboard;
  support::FakeSerial* Serial = nullptr;  // owned by the port once RemoteCall ran

  void SetUp() override {
    ResetAllModules();
    Keyboard.Ended = true;  // no test may wait for a key it did not type
    platform::SetClock(&Clock);
    platform::SetKeyboard(&Keyboard);
    platform::ScreenSetWindow(1, 1, 80, 23);
    comms::StartCallClock();  // the call starts now, with its whole time left
  }
  void TearDown() override {
    ResetAllModules();
    platform::SetClock(nullptr);
    platform::SetKeyboard(nullptr);
  }

  // The tree's directory as the DOS path the door is given.
  std::string Dir(const std::string& rel = "") const {
    return rel.empty() ? Tree.Path : Tree.Path + "/" + rel;
  }

  // A remote call on a fake line.
  void RemoteCall(std::int32_t baud = 2400) {
    comms::CallerInfo.BaudRate = baud;
    comms::CallerInfo.ComPort = 1;
    auto serial = std::make_unique<support::FakeSerial>();
    Serial = serial.get();
    comms::PortUseDevice(std::move(serial));
    comms::PortOpen(1);
  }
  // Everything the caller has received so far, then forgotten.
  std::string TakeSent() {
    comms::ConFlush();
    std::string s = Serial->Sent;
    Serial->Sent.clear();
    return s;
  }

  void CommandLine(const std::string& layout, const std::string& node) {
    comms::SetCommandLine(std::vector<std::string>{"GLIMBAR.CFG", layout, node});
  }

  // A Renegade tree: DOOR.SYS whose line 26 is recordLine, USERS.DAT and MULTNODE.DAT of
  // pattern records, and the layout as MAIN.DAT; then the command line naming them.
  void BuildTree(const std::string& layoutBytes, const std::string& node = "2",
                 const std::string& recordLine = "1", int users = 4, int nodes = 4) {
    std::vector<std::string> doorSys(30, "x");
    doorSys[25] = recordLine;
    Tree.Write("DROP/DOOR.SYS", DosLines(doorSys));
    Tree.Write("DATA/USERS.DAT", PatternRecords(users, door::USER_RECORD_SIZE));
    Tree.Write("DATA/MULTNODE.DAT", PatternRecords(nodes, door::NODE_RECORD_SIZE));
    Tree.Write("MAIN.DAT", layoutBytes);
    comms::CallerInfo.DropPath = Dir("DROP") + "\\";
    comms::CallerInfo.UserName = "JOHN SMITH";
    CommandLine(Dir("MAIN.DAT"), node);
  }

  // The layout and the node of the command line, as a call reads them.
  static void ReadLayoutOfCommandLine() { door::ReadLayout(comms::ParamStr(2), comms::ParamStr(3)); }

  // Runs f and gives the exit code it ended with (ExitDoor or a run-time error), or -1 when it
  // returned.
  template <typename F>
  static int ExitCodeOf(F f) {
    try {
      f();
    } catch (const common::ProgramExit& e) {
      return e.Code;
    } catch (const common::RunTimeError& e) {
      return e.Code;
    }
    return -1;
  }

  static std::string Row(int y) { return support::Row(y); }
};

}  // namespace doortest
