// Fake devices for unit tests: a clock that moves only when told (or when the code sleeps), a
// keyboard fed from a queue, a serial line whose two directions the test holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/devices.h"

namespace support {

class FakeClock : public platform::ClockDevice {
 public:
  static constexpr long long DAY_MS = 86400LL * 1000;
  // Milliseconds since midnight.
  long long NowMs = 12LL * 3600 * 1000;
  long long SleptMs = 0;

  // Set and StepTimeOfDay move the time of day alone, as setting the clock, an NTP step or the
  // end of summer time does; Advance (and every sleep) moves both clocks, as time passing does.
  void Set(int h, int m, int s) { NowMs = ((h * 60LL + m) * 60 + s) * 1000; }
  void StepTimeOfDay(long long ms) { NowMs = ((NowMs + ms) % DAY_MS + DAY_MS) % DAY_MS; }
  void Advance(long long ms) {
    NowMs = (NowMs + ms) % DAY_MS;
    ticksMs_ += ms;
  }

  platform::TimeOfDay Now() override {
    long long t = NowMs;
    platform::TimeOfDay d;
    d.Hundredths = static_cast<std::uint16_t>((t % 1000) / 10);
    t /= 1000;
    d.Second = static_cast<std::uint16_t>(t % 60);
    d.Minute = static_cast<std::uint16_t>((t / 60) % 60);
    d.Hour = static_cast<std::uint16_t>(t / 3600);
    return d;
  }
  std::uint16_t Ticks() override { return static_cast<std::uint16_t>(ticksMs_ * 1193182 / 65536 / 1000); }
  void SleepMs(int ms) override {
    SleptMs += ms;
    Advance(ms);
  }
  long long MonotonicMs() override { return ticksMs_; }

 private:
  long long ticksMs_ = 0;
};

class FakeKeyboard : public platform::KeyboardDevice {
 public:
  std::deque<int> Keys;
  bool Ended = false;  // AtEnd() once the queue is empty

  void Type(const std::string& s) {
    for (unsigned char c : s) Keys.push_back(c);
  }
  void Extended(int scan) {
    Keys.push_back(0);
    Keys.push_back(scan);
  }
  bool KeyWaiting() override { return !Keys.empty(); }
  int ReadKey() override {
    if (Keys.empty()) return -1;
    int k = Keys.front();
    Keys.pop_front();
    return k;
  }
  bool AtEnd() override { return Keys.empty() && Ended; }
  int PollFd() override { return -1; }
};

// A mouse whose reports the test queues; they are seen only while reporting is on.
class FakeMouse : public platform::MouseDevice {
 public:
  std::deque<platform::MouseReport> Reports;
  bool Reporting = false;
  int Switches = 0;  // calls of SetReporting

  void Report(int column, int row, unsigned buttons) {
    platform::MouseReport r;
    r.Column = column;
    r.Row = row;
    r.Buttons = buttons;
    Reports.push_back(r);
  }
  bool SetReporting(bool on) override {
    ++Switches;
    Reporting = on;
    if (!on) Reports.clear();
    return true;
  }
  bool ReportWaiting() override { return Reporting && !Reports.empty(); }
  bool ReadReport(platform::MouseReport* r) override {
    if (!ReportWaiting()) return false;
    *r = Reports.front();
    Reports.pop_front();
    return true;
  }
};

class FakeSerial : public platform::SerialDevice {
 public:
  std::string Incoming;  // what the caller sends, not yet read by the door
  std::string Sent;      // what the door sent
  bool CarrierOn = true;
  bool Cts = true;
  bool Gone = false;               // reads and writes report the line gone
  std::size_t MaxWrite = 1 << 20;  // bytes one Write takes at most (0 = kernel full)
  long Writes = 0;
  std::int32_t Speed = 0;
  int DataBits = 0, Parity = -1, StopBits = 0;
  bool Closed = false;
  long Held = -1;  // what Unsent() says; when not -1, every byte written is added to it

  long Read(std::uint8_t* buf, std::size_t n) override {
    if (Gone && Incoming.empty()) return -1;
    std::size_t k = std::min(n, Incoming.size());
    for (std::size_t i = 0; i < k; ++i) buf[i] = static_cast<std::uint8_t>(Incoming[i]);
    Incoming.erase(0, k);
    return static_cast<long>(k);
  }
  long Write(const std::uint8_t* buf, std::size_t n) override {
    ++Writes;
    if (Gone) return -1;
    std::size_t k = std::min(n, MaxWrite);
    Sent.append(reinterpret_cast<const char*>(buf), k);
    if (Held >= 0) Held += static_cast<long>(k);
    return static_cast<long>(k);
  }
  bool Carrier() override { return CarrierOn && !Gone; }
  bool ClearToSend() override { return Cts; }
  void SetSpeed(std::int32_t bps) override { Speed = bps; }
  void SetLine(int d, int p, int s) override {
    DataBits = d;
    Parity = p;
    StopBits = s;
  }
  int PollFd() override { return -1; }
  long Unsent() override { return Held; }
  void Close() override { Closed = true; }
};

// Hands code that takes a device for good (the port, a filter) one the test keeps and can still
// look at afterwards: every call goes to it.
class BorrowedSerial : public platform::SerialDevice {
 public:
  explicit BorrowedSerial(platform::SerialDevice& device) : device_(device) {}
  long Read(std::uint8_t* buf, std::size_t n) override { return device_.Read(buf, n); }
  long Write(const std::uint8_t* buf, std::size_t n) override { return device_.Write(buf, n); }
  bool Carrier() override { return device_.Carrier(); }
  bool ClearToSend() override { return device_.ClearToSend(); }
  void SetSpeed(std::int32_t bps) override { device_.SetSpeed(bps); }
  void SetLine(int d, int p, int s) override { device_.SetLine(d, p, s); }
  int PollFd() override { return device_.PollFd(); }
  int CarrierCheckMs() override { return device_.CarrierCheckMs(); }
  long Unsent() override { return device_.Unsent(); }
  void Close() override { device_.Close(); }
  platform::PeerTerminal Peer() override { return device_.Peer(); }

 private:
  platform::SerialDevice& device_;
};

// A caller's terminal on the fake line: once the cursor-position request has gone out, it answers
// with Answer (once, until Answered is cleared).
class AnsweringSerial : public FakeSerial {
 public:
  std::string Answer;
  bool Answered = false;
  long Write(const std::uint8_t* buf, std::size_t n) override {
    long r = FakeSerial::Write(buf, n);
    if (!Answered && Sent.find("\x1b[6n") != std::string::npos) {
      Incoming += Answer;
      Answered = true;
    }
    return r;
  }
};

}  // namespace support
