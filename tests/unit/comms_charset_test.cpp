// The caller's character set: the UTF-8 form of each door byte, typed UTF-8 back to CP437, the
// filter's byte counts on a line that takes part of a character, the cursor-position answer taken
// out of the input, and the choice in auto (terminal type, probe answered or not, keys typed
// meanwhile).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/errors.h"
#include "comms/charset.h"
#include "comms/console.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "platform/codepage.h"
#include "platform/screen.h"
#include "platform/telnet.h"
#include "support/comms_reset.h"
#include "support/fakes.h"

namespace {

using namespace comms;

const std::string PROBE = "\r\x1b[0;30;40m\xc2\xa0\x1b[6n";

TEST(CharsetForms, EachDoorByteAsACp437TerminalDrawsIt) {
  struct {
    std::uint8_t b;
    const char* form;
  } const cases[] = {
      {0xDB, "\u2588"},
      {0xC9, "\u2554"},
      {0xB0, "\u2591"},
      {0x82, "\u00e9"},
      {0xFF, "\u00a0"},
      // The help screen's arrows and the other pictures of control bytes.
      {0x10, "\u25ba"},
      {0x11, "\u25c4"},
      {0x1E, "\u25b2"},
      {0x1F, "\u25bc"},
      {0x01, "\u263a"},
      {0x1A, "\u2192"},
      {0x1B, "\x1b"},
      // The controls a BBS terminal obeys, and ASCII, stay.
      {0x00, "\0"},
      {0x07, "\x07"},
      {0x08, "\x08"},
      {0x09, "\x09"},
      {0x0A, "\x0a"},
      {0x0C, "\x0c"},
      {0x0D, "\x0d"},
      {'[', "["},
      {'m', "m"},
      {0x7F, "\x7f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.b));
    // "\0" as a C string is empty: the NUL byte's form is the byte itself.
    std::string want = c.b == 0 ? std::string(1, '\0') : std::string(c.form);
    EXPECT_EQ(std::string(Utf8FormOf(c.b)), want);
  }
}

TEST(CharsetKeys, TypedUtf8BecomesOneCp437ByteOrNothing) {
  struct {
    const char* name;
    std::string in;
    std::string out;
  } const cases[] = {
      {"Ascii", "ab\x1b[B\r", "ab\x1b[B\r"},
      {"AccentedLetter", "\xc3\xa9", "\x82"},
      {"BlockAndBox", "\xe2\x96\x88\xe2\x95\x94", "\xdb\xc9"},
      {"NoBreakSpace", "\xc2\xa0", "\xff"},
      // A picture of a control byte must never become one: XOFF, ENTER, ESC.
      {"ControlPicturesDropped", "\xe2\x80\xbc\xe2\x99\xaa\xe2\x86\x90x", "x"},
      {"NoCp437Form", "\xe2\x82\xac\xf0\x9f\x98\x80y", "y"},
      {"BrokenSequenceThenAscii",
       "\xc3"
       "A\xe2\x96"
       "B",
       "AB"},
      {"StrayContinuationAndBadLeads",
       "\x80\xbf\xc0\x81\xf5\xff"
       "C",
       "C"},
      {"Overlong",
       "\xe0\x80\x80\xf0\x80\x80\x80"
       "D",
       "D"},
      {"Surrogate",
       "\xed\xa0\x80"
       "E",
       "E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string whole;
    Utf8KeyDecoder a;
    for (char ch : c.in) a.Feed(static_cast<std::uint8_t>(ch), whole);
    EXPECT_EQ(whole, c.out);
  }
}

// Through another page's row: 866's Cyrillic both ways; 850 draws 0x14 as a pilcrow, but a typed
// pilcrow is its printable byte, never the control.
TEST(CharsetForms, AnotherCodePageBothWays) {
  const platform::CodePage& cp866 = *platform::FindCodePage(866);
  const platform::CodePage& cp850 = *platform::FindCodePage(850);
  EXPECT_EQ(Utf8FormOf(0x86, cp866), "Ж");
  EXPECT_EQ(Utf8FormOf(0xC9, cp866), "╔");
  EXPECT_EQ(Utf8FormOf(0x0D, cp866), "\r");
  EXPECT_EQ(Utf8FormOf(0x14, cp850), "¶");
  EXPECT_EQ(Utf8FormOf(0x9B, cp850), "ø");
  struct {
    const platform::CodePage& page;
    std::string typed, bytes;
  } const cases[] = {
      {cp866, "Жук ёж", "\x86\xe3\xaa \xf1\xa6"},
      {cp866, "é", ""},
      {cp850, "¶ø€é", "\xf4\x9b\x82"},
  };
  for (const auto& c : cases) {
    Utf8KeyDecoder decoder(c.page);
    std::string out;
    for (char ch : c.typed) decoder.Feed(static_cast<std::uint8_t>(ch), out);
    EXPECT_EQ(out, c.bytes) << c.typed;
  }
}

// A line that takes a few bytes a write, as a full kernel does: each door byte is counted once,
// when its whole character has gone, and the characters arrive whole and in order.
TEST(CharsetLineOut, CountsDoorBytesWhenALineTakesPartOfACharacter) {
  const std::string door = "\xc9\xcd\xbb A\x10\xff\r\n";
  std::string want;
  for (char c : door) want += Utf8FormOf(static_cast<std::uint8_t>(c));
  for (std::size_t max : {1u, 2u, 4u, 5u, 64u}) {
    SCOPED_TRACE(max);
    support::FakeSerial wire;
    wire.MaxWrite = max;
    CharsetLine line(std::make_unique<support::BorrowedSerial>(wire));
    line.SpeakUtf8("");
    std::size_t at = 0;
    for (int calls = 0; at < door.size() && calls < 100; ++calls) {
      long n = line.Write(reinterpret_cast<const std::uint8_t*>(door.data()) + at, door.size() - at);
      ASSERT_GE(n, 0);
      at += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(at, door.size());
    EXPECT_EQ(wire.Sent, want);
  }
  // A character part way out when the queue is dropped (the program's end) is finished ahead of
  // the next bytes, which all go out whole; one part way out when the line closes is finished first.
  support::FakeSerial wire;
  wire.MaxWrite = 2;
  CharsetLine line(std::make_unique<support::BorrowedSerial>(wire));
  line.SpeakUtf8("");
  EXPECT_EQ(line.Write(reinterpret_cast<const std::uint8_t*>("\xdb"), 1), 0);
  wire.MaxWrite = 64;
  EXPECT_EQ(line.Write(reinterpret_cast<const std::uint8_t*>("AB"), 2), 2);
  EXPECT_EQ(wire.Sent, "\u2588AB");
  wire.MaxWrite = 1;
  EXPECT_EQ(line.Write(reinterpret_cast<const std::uint8_t*>("\xdb"), 1), 0);
  wire.MaxWrite = 64;
  line.Close();
  EXPECT_EQ(wire.Sent, "\u2588AB\u2588");
}

// Everything the port asks of the line beyond bytes reaches the line itself: its carrier, what
// its kernel still holds (the send budget's look at a caller who stopped reading), its peer.
TEST(CharsetLineOut, TheLinesOwnStateShowsThrough) {
  class Holding : public support::FakeSerial {
   public:
    long Unsent() override { return 1234; }
    platform::PeerTerminal Peer() override {
      platform::PeerTerminal p;
      p.Type = "XTERM";
      return p;
    }
  };
  auto wire = std::make_unique<Holding>();
  wire->CarrierOn = false;
  CharsetLine line(std::move(wire));
  line.SpeakUtf8("");
  EXPECT_EQ(line.Unsent(), 1234);
  EXPECT_FALSE(line.Carrier());
  EXPECT_EQ(line.Peer().Type, "XTERM");
}

TEST(CharsetLineOut, Cp437PassesEveryByteAsItIs) {
  support::FakeSerial wire;
  CharsetLine line(std::make_unique<support::BorrowedSerial>(wire));
  std::string door = "\xdb\x10\xff\x1b[0m";
  EXPECT_EQ(line.Write(reinterpret_cast<const std::uint8_t*>(door.data()), door.size()),
            static_cast<long>(door.size()));
  EXPECT_EQ(wire.Sent, door);
}

// Reads of `chunks` one at a time through the filter, as the drain makes them.
std::string ReadAll(CharsetLine& line, support::FakeSerial& wire, const std::vector<std::string>& chunks,
                    std::size_t room = 1024) {
  std::string got;
  for (const std::string& c : chunks) {
    wire.Incoming += c;
    std::uint8_t buf[1024];
    // A read that gives nothing (a character not whole yet) is no end while the line holds more.
    for (long n; (n = line.Read(buf, room)) > 0 || !wire.Incoming.empty();)
      got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
  }
  return got;
}

TEST(CharsetLineIn, TheTerminalsAnswerIsTakenOutAndKeysAroundItKept) {
  struct {
    const char* name;
    bool hold;
    std::vector<std::string> chunks;
    std::string keys;
    int column;
  } const cases[] = {
      {"Whole", true, {"\x1b[5;2R"}, "", 2},
      {"SplitWithKeysAround", true, {"x\x1b[", "12;", "3R", "y"}, "xy", 3},
      {"ArrowKeysAreNoAnswer", true, {"\x1b[A\x1b[1;5D\x1b\x1b[2;2R"}, "\x1b[A\x1b[1;5D\x1b", 2},
      {"OnlyTheFirstAnswer", true, {"\x1b[1;2R\x1b[1;3R"}, "\x1b[1;3R", 2},
      // Late: only an answer that comes whole is taken; a split one is keys, never held back.
      {"LateWhole", false, {"a\x1b[24;3Rb"}, "ab", 3},
      {"LateSplit", false, {"\x1b[24", ";3R"}, "\x1b[24;3R", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::FakeSerial wire;
    CharsetLine line(std::make_unique<support::BorrowedSerial>(wire));
    line.AwaitReport(c.hold);
    EXPECT_EQ(ReadAll(line, wire, c.chunks), c.keys);
    EXPECT_EQ(line.ReportedColumn(), c.column);
  }
}

// A read never gives more than it was asked for, held bytes included, and a UTF-8 character
// split over reads still comes out once.
TEST(CharsetLineIn, SmallReadsLoseNothing) {
  support::FakeSerial wire;
  CharsetLine line(std::make_unique<support::BorrowedSerial>(wire));
  line.AwaitReport(true);
  EXPECT_EQ(ReadAll(line, wire, {"\x1b[1", "2", "x\xc3"}, 2), "\x1b[12x\xc3");
  line.SpeakUtf8("\xc3\xa9");  // what the door had not read yet, read again as UTF-8
  EXPECT_EQ(ReadAll(line, wire, {"\xe2\x96", "\x88z"}, 1), "\x82\xdbz");
}

// ---- the choice, over a fake line through the port ----

// A terminal on the fake line: it answers the probe (or not) the moment the request has gone.
class Terminal : public support::AnsweringSerial {
 public:
  std::string Type;      // a telnet client's terminal type
  bool Telnet = false;   // the line asked for it
  bool Refused = false;  // and the client said it will not give it
  platform::PeerTerminal Peer() override {
    platform::PeerTerminal p;
    p.TypeAsked = Telnet;
    p.Type = Type;
    p.TypeRefused = Refused;
    return p;
  }
};

class CharsetChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    auto device = std::make_unique<Terminal>();
    term = device.get();
    Start(std::move(device));
  }
  // A call on `device` as the port's line.
  void Start(std::unique_ptr<platform::SerialDevice> device) {
    platform::SetClock(&clock);
    platform::SetKeyboard(&keyboard);
    keyboard.Ended = true;
    support::ResetCommsLayer();
    platform::ScreenSetWindow(1, 1, 80, 23);
    StartCallClock();
    PortUseDevice(std::move(device));
    CallerInfo.ComPort = 1;
    PortOpen(1);
    CallerInfo.BaudRate = 38400;
  }
  void TearDown() override {
    support::ResetCommsLayer();
    platform::SetKeyboard(nullptr);
    platform::SetClock(nullptr);
  }
  std::string Ring() {
    std::string keys;
    while (PortCharReady()) keys += static_cast<char>(PortReadChar());
    return keys;
  }

  support::FakeClock clock;
  support::FakeKeyboard keyboard;
  Terminal* term = nullptr;
};

TEST_F(CharsetChoice, AutoAsksTheTerminalAndFollowsItsAnswer) {
  struct {
    const char* name;
    std::string answer;
    bool utf8;
    const char* undone;
    const char* reason;
  } const cases[] = {
      {"Utf8", "\x1b[7;2R", true, "\r \r\x1b[0m", "the probe's character took one cell"},
      {"Cp437", "\x1b[7;3R", false, "\r  \r\x1b[0m", "the probe's character took two cells"},
      {"Silent", "", false, "\r  \r\x1b[0m", "no answer to the probe in 1000 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    term->Answer = c.answer;
    DoorOptions.Charset = "auto";
    CharsetChoose();
    EXPECT_EQ(CharsetState.Utf8, c.utf8);
    EXPECT_EQ(CharsetState.Reason, c.reason);
    PortFlush();  // the cell put back goes out with the first paint
    EXPECT_EQ(term->Sent, PROBE + c.undone);
    // Nothing of the probe is on the sysop's screen.
    EXPECT_EQ(platform::ScreenWhereX(), 1);
    EXPECT_EQ(platform::LocalScreen.Cells[0], ' ');
    // The door's next bytes: the character set chosen.
    term->Sent.clear();
    ConWrite("\xdb\x10");
    PortFlush();
    EXPECT_EQ(term->Sent, c.utf8 ? "\u2588\u25ba" : "\xdb\x10");
    TearDown();
  }
}

// Keys typed before the answer are the menu's, in order, and read as the chosen set.
TEST_F(CharsetChoice, KeysTypedDuringTheProbeAreKept) {
  term->Answer = "\x1b[B2\xc3\xa9\x1b[1;2R8";
  CharsetChoose();  // the default on a line the door did not open as a COM port: auto
  EXPECT_TRUE(CharsetState.Utf8);
  EXPECT_EQ(Ring(),
            "\x1b[B2\x82"
            "8");
}

// A telnet client and its terminal on the fake line: each step's answer comes once the door has
// sent what it answers, in the order the door asked, as a link delivers them (the door's requests
// and its probe together, the terminal type's second question a round trip later).
class TelnetClient : public support::FakeSerial {
 public:
  std::vector<std::pair<std::string, std::string>> Steps;  // when the door has sent .first: .second
  std::string FirstWrite;
  long Write(const std::uint8_t* buf, std::size_t n) override {
    long r = FakeSerial::Write(buf, n);
    if (Writes == 1) FirstWrite = Sent;
    for (auto it = Steps.begin(); it != Steps.end();) {
      if (Sent.find(it->first) == std::string::npos) {
        ++it;
        continue;
      }
      Incoming += it->second;
      it = Steps.erase(it);
    }
    return r;
  }
};

// On a telnet line the door's requests and the probe go out in one write, and the first answer
// that decides does, without waiting for the other; a type outside the table, a refusal and a
// client without telnet decide nothing. Keys typed meanwhile stay.
TEST_F(CharsetChoice, OnTelnetTheFirstAnswerThatDecidesDoes) {
  const std::string IAC = "\xff", TTYPE = "\x18";
  const std::string WILL_TTYPE = IAC + "\xfb" + TTYPE, WONT_TTYPE = IAC + "\xfc" + TTYPE;
  const std::string SEND = IAC + "\xfa" + TTYPE + "\x01" + IAC + "\xf0";
  auto is = [&](const std::string& type) { return IAC + "\xfa" + TTYPE + '\0' + type + IAC + "\xf0"; };
  const char* ONE_CELL = "the probe's character took one cell";
  const char* NO_ANSWER = "no answer to the probe in 1000 ms";
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> steps;
    bool utf8;
    const char* reason;
    std::string keys;
  } const cases[] = {
      {"Utf8Client", {{PROBE, WILL_TTYPE + "\x1b[1;2R"}, {SEND, is("XTERM")}}, true, ONE_CELL, ""},
      {"BbsTerminal",
       {{PROBE, WILL_TTYPE + "\x1b[1;3R"}, {SEND, is("ANSI")}},
       false,
       "the probe's character took two cells",
       ""},
      {"TypeRefused", {{PROBE, WONT_TTYPE + "\x1b[1;2R"}}, true, ONE_CELL, ""},
      {"NoTelnetSpoken", {{PROBE, "\x1b[1;2R"}}, true, ONE_CELL, ""},
      {"OtherTypeNoAnswer", {{PROBE, WILL_TTYPE}, {SEND, is("XTERM")}}, false, NO_ANSWER, ""},
      {"Silent", {}, false, NO_ANSWER, ""},
      {"KeysMeanwhile",
       {{PROBE, "\x1b[B" + WILL_TTYPE + "2\xc3\xa9"}, {SEND, "8" + is("XTERM") + "\x1b[1;2R9"}},
       true,
       ONE_CELL,
       "\x1b[B2\x82"
       "89"},
  };
  platform::TelnetFilter requests;
  requests.Start();
  const std::string start = requests.TakeControl();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    TelnetClient client;
    client.Steps = c.steps;
    Start(platform::TelnetOver(std::make_unique<support::BorrowedSerial>(client)));
    long long before = clock.MonotonicMs();
    CharsetChoose();
    long long waited = clock.MonotonicMs() - before;
    EXPECT_EQ(CharsetState.Utf8, c.utf8);
    EXPECT_EQ(CharsetState.Reason, c.reason);
    EXPECT_EQ(client.FirstWrite, start + PROBE);
    // One deadline at most, never one for the type and another for the probe. (On this fake
    // line without a descriptor every wait runs to its deadline.)
    EXPECT_LE(waited, 1000);
    PortFlush();  // the cell put back, with the first paint
    EXPECT_EQ(Ring(), c.keys);
    TearDown();
  }
}

// A BBS terminal type that comes before the probe's answer decides at once; the answer that
// comes later is no key.
TEST_F(CharsetChoice, ABbsTerminalTypeFirstDecides) {
  term->Telnet = true;
  term->Type = "ansi-bbs";
  long long before = clock.MonotonicMs();
  CharsetChoose();
  EXPECT_EQ(clock.MonotonicMs(), before);
  EXPECT_FALSE(CharsetState.Utf8);
  EXPECT_EQ(CharsetState.Reason, "terminal type ansi-bbs is a BBS terminal");
  PortFlush();
  EXPECT_EQ(term->Sent, PROBE + "\r  \r\x1b[0m");
  term->Incoming = "\x1b[1;2Rk";
  EXPECT_EQ(Ring(), "k");
}

// A terminal type alone never chooses UTF-8 (PuTTY says XTERM whatever its character set).
TEST_F(CharsetChoice, AnyOtherTerminalTypeIsProbed) {
  term->Telnet = true;
  term->Type = "XTERM";
  term->Answer = "\x1b[1;3R";
  CharsetChoose();
  EXPECT_FALSE(CharsetState.Utf8);
  EXPECT_EQ(term->Sent.rfind(PROBE, 0), 0u);
}

// A client that refuses its terminal type is probed at once, not after the wait for the type.
TEST_F(CharsetChoice, ARefusedTerminalTypeIsNotWaitedFor) {
  term->Telnet = true;
  term->Refused = true;
  term->Answer = "\x1b[1;2R";
  long long before = clock.MonotonicMs();
  CharsetChoose();
  EXPECT_TRUE(CharsetState.Utf8);
  // The probe's own wait runs to its second on this fake (a line without a descriptor cannot say
  // that input came in); the second the type may take is not added to it.
  EXPECT_LT(clock.MonotonicMs() - before, 2000);
}

TEST_F(CharsetChoice, TheOptionAndTheLineDecideWithoutAProbe) {
  struct {
    const char* name;
    const char* option;
    bool comPort;
    bool ansi;
    bool utf8;
    const char* reason;
  } const cases[] = {
      {"Utf8Option", "utf8", false, true, true, "--charset utf8"},
      {"Cp437Option", "cp437", false, true, false, "--charset cp437"},
      {"BytesOption", "bytes", false, true, false, "--charset bytes"},
      {"ComPortDefault", "", true, true, false, "the default on a COM port"},
      {"AutoOnAComPort", "auto", true, false, false, "no ANSI graphics, so no probe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    term->Answer = "\x1b[1;2R";
    DoorOptions.Charset = c.option;
    LineInfo.IsComPort = c.comPort;
    CallerInfo.AnsiGraphics = c.ansi;
    CharsetChoose();
    EXPECT_EQ(CharsetState.Utf8, c.utf8);
    EXPECT_EQ(CharsetState.Reason, c.reason);
    EXPECT_EQ(term->Sent, "");
    TearDown();
  }
  // The bytes as they are are named by their code page in the call's line.
  SetUp();
  platform::SetCodePage(*platform::FindCodePage(866));
  DoorOptions.Charset = "bytes";
  CharsetChoose();
  EXPECT_EQ(CharsetDescription(), "cp866 (--charset bytes)");
}

// The filter belongs to the line it was put around: once that line is closed, a line opened after
// it gets a filter of its own rather than the freed one.
TEST_F(CharsetChoice, ALineOpenedAfterTheLastGetsAFilterOfItsOwn) {
  DoorOptions.Charset = "utf8";
  CharsetChoose();
  PortClose();
  auto next = std::make_unique<Terminal>();
  Terminal* second = next.get();
  PortUseDevice(std::move(next));
  PortOpen(1);
  CharsetChoose();
  const std::uint8_t block = 0xDB;
  PortSendBytes(&block, 1);
  PortFlush();
  EXPECT_EQ(second->Sent, "\xE2\x96\x88");
}

TEST(BbsTerminals, NamesOfCp437TerminalsOnly) {
  for (const char* t : {"ANSI", "ansi", "ANSI-BBS", "PCANSI", "SyncTERM", "NETRUNNER", "CTERM"})
    EXPECT_TRUE(BbsTerminalType(t)) << t;
  for (const char* t : {"", "XTERM", "XTERM-256COLOR", "VT100", "LINUX", "SCREEN", "ANSI-256COLOR", "PUTTY"})
    EXPECT_FALSE(BbsTerminalType(t)) << t;
}

}  // namespace
