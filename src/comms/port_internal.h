// What port.cpp (the line, its settings and the receive ring) and port_send.cpp (the send queue
// and its budgets) share, and nothing else uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "comms/port.h"
#include "platform/devices.h"

namespace comms::port_detail {

// A whole menu paint fits many times over; a full queue is flushed before it grows.
constexpr std::size_t SEND_QUEUE_SIZE = 64 * 1024;
struct PortStateRecord {
  std::unique_ptr<platform::SerialDevice> Device;
  std::unique_ptr<platform::SerialDevice> HandedIn;  // from PortUseDevice, used by the next open
  bool HungUp = false;
  int WaitSource = 0;     // the line's descriptor registered with the wait, 0 none
  bool CameIn = false;    // bytes came in through WaitSource since PortTakeCameIn last asked
  bool Writable = false;  // WaitSource could take bytes, since PortTakeWritable last asked
  // A poll() found the line up and its bytes were taken into the ring, and nothing has been written
  // since: the look that a wait makes before it hands out a byte already there has been made.
  bool Fresh = false;
  bool Flushing = false;  // FlushQueue is running
  long WriteCalls = 0;
  // What the kernel held of the door's bytes for the caller at the last look (-1: the device
  // cannot tell): a socket's kernel takes what the door writes whether the caller reads or not.
  long KernelHeld = -1;
  std::size_t SendHead = 0, SendTail = 0;  // queued bytes are SendQueue[SendHead, SendTail)
  std::uint8_t SendQueue[SEND_QUEUE_SIZE];
};

PortStateRecord& PortState();

std::uint16_t RingUnread();
void DropQueue();
bool LineUp();
// One look at the line without waiting: input taken, a hang-up noted.
void LookAtLine();

// port_send.cpp: the queue sent (closing: the program's end, with the ending budget); and the
// send budgets forgotten, for a line opened afresh (PortOpen) or a fresh process (PortReset).
void FlushQueue(bool closing, bool roomOnly = false);
void SendBudgetReset();
void EndingBudgetReset();
// The home after a clear forgotten, with what it held back (a line opened afresh, a fresh process).
void ClearFilterReset();

}  // namespace comms::port_detail
