// The registry of the local keyboard and mouse: the device in use is a test's fake when one was
// put in place, else the platform's own (the terminal's while one is open, else a headless one).
#include "platform/devices.h"

namespace platform {

namespace {

class HeadlessKeyboard : public KeyboardDevice {
 public:
  bool KeyWaiting() override { return false; }
  int ReadKey() override { return -1; }
  bool AtEnd() override { return true; }
  int PollFd() override { return -1; }
};

class HeadlessMouse : public MouseDevice {
 public:
  bool SetReporting(bool) override { return false; }
  bool ReportWaiting() override { return false; }
  bool ReadReport(MouseReport*) override { return false; }
};

HeadlessKeyboard headlessKeyboard;
HeadlessMouse headlessMouse;

struct LocalDevicesRecord {
  KeyboardDevice* KeyboardOverride = nullptr;  // a test's, ahead of the platform's own
  KeyboardDevice* LocalKeyboard = &headlessKeyboard;
  MouseDevice* MouseOverride = nullptr;
  MouseDevice* LocalMouse = &headlessMouse;
};
LocalDevicesRecord LocalDevices;

}  // namespace

KeyboardDevice& Keyboard() {
  return LocalDevices.KeyboardOverride ? *LocalDevices.KeyboardOverride : *LocalDevices.LocalKeyboard;
}

MouseDevice& Mouse() {
  return LocalDevices.MouseOverride ? *LocalDevices.MouseOverride : *LocalDevices.LocalMouse;
}

void SetKeyboard(KeyboardDevice* keyboard) { LocalDevices.KeyboardOverride = keyboard; }

void SetMouse(MouseDevice* mouse) { LocalDevices.MouseOverride = mouse; }

void SetLocalKeyboard(KeyboardDevice* keyboard) {
  LocalDevices.LocalKeyboard = keyboard ? keyboard : &headlessKeyboard;
}

void SetLocalMouse(MouseDevice* mouse) { LocalDevices.LocalMouse = mouse ? mouse : &headlessMouse; }

}  // namespace platform
