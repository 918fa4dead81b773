// A filter on the caller's line: a SerialDevice on top of another that changes what it must (the
// telnet protocol, the character set) and forwards everything else. A new filter derives from
// SerialFilter and overrides only what it changes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/devices.h"

namespace platform {

class SerialFilter : public SerialDevice {
 public:
  // The bytes each door byte becomes on the wire.
  using WireForms = std::array<std::string_view, 256>;
  // Every byte as itself, for a filter to change a few of.
  static const WireForms& AsTheyAre();

  explicit SerialFilter(std::unique_ptr<SerialDevice> line) : line_(std::move(line)) {
    SetWireForms(nullptr);
  }

  long Read(std::uint8_t* buf, std::size_t n) override { return line_->Read(buf, n); }
  // The filter's own bytes (Ahead) first, then the door's in their wire forms, in one write of
  // the line. The count is of door bytes whose whole form went out: one whose form went out in
  // part is not counted, and the rest of its form goes out first at the next write, which starts
  // with that byte again. A queue dropped meanwhile (at the program's end) starts with another
  // byte: the rest then goes out on its own, ahead of everything, and is counted as nothing (one
  // that starts with the same byte cannot be told from the queue kept, and that byte is taken for
  // the rest's).
  long Write(const std::uint8_t* buf, std::size_t n) override;
  bool Carrier() override { return line_->Carrier(); }
  bool ClearToSend() override { return line_->ClearToSend(); }
  void SetSpeed(std::int32_t bps) override { line_->SetSpeed(bps); }
  void SetLine(int dataBits, int parity, int stopBits) override {
    line_->SetLine(dataBits, parity, stopBits);
  }
  int PollFd() override { return line_->PollFd(); }
  int CarrierCheckMs() override { return line_->CarrierCheckMs(); }
  // In the line's own bytes: only whether it falls between two looks counts.
  long Unsent() override { return line_->Unsent(); }
  // A form that went out in part is finished first, so the caller never gets half a character.
  void Close() override;
  PeerTerminal Peer() override { return line_->Peer(); }

 protected:
  SerialDevice& Line() { return *line_; }
  // From now on door byte b goes out as (*forms)[b]; null: as it is. The table outlives the filter.
  void SetWireForms(const WireForms* forms);
  // Bytes of the filter's own (protocol replies) that go out ahead of the door's next bytes.
  std::string& Ahead() { return ahead_; }
  // True while part of a door byte's form went out and the rest has not: nothing of the
  // filter's own may go between the two.
  bool MidForm() const { return !rest_.empty(); }
  // Hands the reader up to n bytes from the front of from.
  static long HandOut(std::string& from, std::uint8_t* buf, std::size_t n);

 private:
  // How many bytes from buf[i] on go out as themselves.
  std::size_t Same(const std::uint8_t* buf, std::size_t i, std::size_t n) const {
    std::size_t j = i;
    while (j < n && same_[buf[j]]) ++j;
    return j - i;
  }

  std::unique_ptr<SerialDevice> line_;
  const WireForms* forms_ = nullptr;
  std::array<bool, 256> same_{};  // the byte's form is the byte itself: runs of them go at once
  std::string ahead_;
  std::string rest_;  // what has not yet gone of the form of restOf_
  std::uint8_t restOf_ = 0;
  bool restOwned_ = false;  // the queue still starts with restOf_
  std::string wire_;
};

}  // namespace platform
