// A node message file of arbitrary bytes, through the whole check on a remote call: it must never
// hang, send the caller no more than its lines (each in its colour) and the menu, and always be
// gone afterwards.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../support/comms_reset.h"
#include "../support/fakes.h"
#include "common/errors.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "door/buttons.h"
#include "door/layer.h"
#include "door/menu.h"
#include "door/nodemsg.h"
#include "door/renegade.h"
#include "platform/devices.h"

namespace {

// Time stands still: a wait that would need the clock to end it is a hang.
class FrozenClock : public support::FakeClock {
 public:
  void SleepMs(int) override { __builtin_trap(); }
};

FrozenClock clockDevice;
support::FakeKeyboard keyboardDevice;

const std::string& DataDir() {
  static const std::string dir = [] {
    char name[] = "/tmp/glimbar-nodemsg-fuzz.XXXXXX";
    if (!mkdtemp(name)) __builtin_trap();
    std::string d = name;
    // Two empty user records, so the menu painted after a long message reads a real file.
    std::FILE* f = std::fopen((d + "/USERS.DAT").c_str(), "wb");
    if (!f) __builtin_trap();
    std::vector<char> zeros(2 * door::USER_RECORD_SIZE, 0);
    std::fwrite(zeros.data(), 1, zeros.size(), f);
    std::fclose(f);
    static char made[sizeof name];
    std::snprintf(made, sizeof made, "%s", name);
    std::atexit([] {
      std::remove((std::string(made) + "/MESSAGE.1").c_str());
      std::remove((std::string(made) + "/USERS.DAT").c_str());
      rmdir(made);
    });
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string dir = DataDir();
  const std::string path = dir + "/MESSAGE.1";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) __builtin_trap();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  support::ResetCommsLayer();
  door::LayerReset();
  platform::SetClock(&clockDevice);
  platform::SetKeyboard(&keyboardDevice);
  keyboardDevice.Keys.clear();
  comms::SetCommandLine(std::vector<std::string>{"GLIMBAR.CFG", "MAIN.DAT", "1"});
  // The message's name comes from the node the layout was read for.
  door::LoadLayout(std::string(), "1");
  door::Layout.Settings.DataPath = dir;
  comms::CallerInfo.BaudRate = 2400;
  comms::CallerInfo.ComPort = 1;
  auto serial = std::make_unique<support::FakeSerial>();
  support::FakeSerial& line = *serial;
  line.Incoming = "\r";  // the ENTER a long message waits for
  comms::PortUseDevice(std::move(serial));
  comms::PortOpen(1);

  door::CheckNodeMessage();
  comms::PortFlush();

  if (access(path.c_str(), F_OK) == 0) __builtin_trap();  // shown, so deleted
  // Each byte of the file is at most one line of its own (its colour and line end, some 40
  // bytes), then an empty menu.
  if (line.Sent.size() > 64 * size + 8000) __builtin_trap();
  comms::PortReset();
  return 0;
}
