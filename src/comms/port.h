// The caller's serial line: a receive ring filled by draining the device (our receive interrupt,
// where XON/XOFF are taken out) when poll() says it holds input, and sending queued in batches
// that go out at flush points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/devices.h"

namespace comms {

inline constexpr int RING_SIZE = 1024;

struct PortSettingsRecord {
  std::uint16_t Base = 0;
  std::uint16_t Vector = 0;
  std::uint16_t MaskBit = 0;
  std::uint16_t PicBase = 0x20;
  std::uint16_t OnSecondPic = 0;
  bool IsOpen = false;
};

struct ReceiveRingRecord {
  std::uint8_t Buffer[RING_SIZE] = {};
  std::uint16_t ReadIndex = 0;
  std::uint16_t WriteIndex = 0;
  bool XoffReceived = false;
};

extern ReceiveRingRecord ReceiveRing;
// The port's settings, which only the port changes.
const PortSettingsRecord& PortSettings();

// Opens COMn through platform::SerialOpen (or the device given to PortUseDevice). A device that
// cannot be opened ends the call with one line naming it and the reason.
void PortOpen(std::int16_t port);
void PortClose();
void PortSetSpeed(std::int32_t bps);
void PortSetLine(std::int16_t dataBits, std::int16_t parity, std::int16_t stopBits);
void PortSetParams(std::int32_t bps, std::int16_t dataBits, std::int16_t parity, std::int16_t stopBits);
bool PortCharReady();
bool PortCarrier();
std::uint8_t PortReadChar();  // 255 when the ring is empty
void PortSendChar(std::uint8_t b);
// Every byte of the caller's output passes here, in order (PortSendChar too): queued for the next
// flush point; a full queue is flushed first.
void PortSendBytes(const std::uint8_t* bytes, std::size_t n);
// Sends every queued byte, honouring CTS and XOFF, within the send budget; bytes to a line that
// has gone are dropped at once. A line that takes no byte for the whole budget (not read, held by
// XOFF or CTS) is taken for gone, as after a hang-up.
void PortFlush();
// The program is ending: from now on every flush, the close's included, shares one short budget.
void PortBeginEnding();
// The device's descriptor for poll (-1 when none), and whether the line has hung up.
int PortPollFd();
bool PortHungUp();

// The wait's side of the line (comms/wait.cpp).
// Takes what poll() found on the descriptor (platform WAIT_IN / WAIT_HUP): input into the ring, a
// hang-up noted. A device without a descriptor is read at every call. True when bytes came in.
bool PortTakeEvents(unsigned events);
// The line's descriptor is registered with the wait while the port is open; this says what the
// next waits watch it for (platform WAIT_IN / WAIT_OUT, WAIT_HUP alone for a hang-up; 0 not at
// all). A line that has hung up is never watched.
void PortWatch(unsigned want);
// True when bytes came in through the registered descriptor since the last call.
bool PortTakeCameIn();
// True when the bytes in the ring came in through a poll() that found the line up, and nothing has
// been written to the line since: they arrived together, and one look at the line serves them all.
bool PortLineFresh();
// True when the registered descriptor could take bytes since the last call.
bool PortTakeWritable();
// True while the queue is being sent: a wait inside it must not flush again.
bool PortFlushing();
std::uint16_t PortRingUnread();
bool PortRingHasRoom();
// How often the wait asks the carrier; 0 when poll() reports the hang-up itself.
int PortCarrierCheckMs();
// No line, a hung-up line, or (on a device with modem lines) no carrier. Makes no system call on a
// line whose hang-up poll() reports.
bool PortLineLost();

// What the far end of the line has said of its terminal (nothing when no line is open).
platform::PeerTerminal PortPeer();
// Puts a filter around the open line's device: every byte to and from the caller passes through
// it from now on. Nothing when no line is open.
void PortWrapDevice(
    const std::function<std::unique_ptr<platform::SerialDevice>(std::unique_ptr<platform::SerialDevice>)>&
        wrap);
// The open line's outermost device (the last filter put around it); null when no line is open.
platform::SerialDevice* PortDevice();
// The ring's unread bytes, taken out of it (XON and XOFF are long gone).
std::string PortTakeRing();

// Tests and the demo hand in a device instead of opening COMn.
void PortUseDevice(std::unique_ptr<platform::SerialDevice> device);
void PortReset();
// Count of write calls made to the device, for the benchmark of batching.
long PortWriteCalls();

}  // namespace comms
