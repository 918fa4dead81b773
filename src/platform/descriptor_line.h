// What the caller's line does the same whether it is the COM port the door opened or a terminal
// or socket a BBS handed over: reads and writes that never block, the carrier, CTS and the bytes
// the kernel still holds, on an input and an output descriptor (the same one for a COM port).
#pragma once

#include "platform/devices.h"

namespace platform::detail {

class DescriptorLine : public SerialDevice {
 public:
  long Read(std::uint8_t* buf, std::size_t n) override;
  long Write(const std::uint8_t* buf, std::size_t n) override;
  bool Carrier() override;
  bool ClearToSend() override;
  long Unsent() override;
  // A terminal or socket reports its hang-up to poll(); a carrier drop on a port with modem lines
  // changes no poll() event (CLOCAL is set), so those are asked once a second.
  int CarrierCheckMs() override { return modemLines_ ? 1000 : 0; }
  int PollFd() override { return in_; }

 protected:
  // tty: in is a terminal; modemLines: it has modem lines to ask for the carrier and CTS.
  DescriptorLine(int in, int out, bool tty, bool modemLines);

  int in_, out_;
  bool tty_, modemLines_;
  bool gone_ = false;  // a read or write found the line gone
  bool outSocket_;
  unsigned long outQueueRequest_;  // SIOCOUTQ, TIOCOUTQ, or 0: not asked (a pty, not a device)
};

}  // namespace platform::detail
