// File display (lines, Ctrl-Z, paging with its prompt) and the ANSI probe over a fake line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/errors.h"
#include "comms/ansi.h"
#include "comms/keys.h"
#include "comms/port.h"
#include "comms/showfile.h"
#include "comms/startup.h"
#include "comms/statusline.h"
#include "platform/devices.h"
#include "platform/screen.h"
#include "support/comms_reset.h"
#include "support/fakes.h"

namespace {

using namespace comms;
namespace fs = std::filesystem;

const std::string PROMPT = "<S>top, <N>onstop, <ENTER> to continue";

// One backspace, blank, backspace for each of the prompt's 38 characters, so a change to PROMPT
// needs a new count here.
std::string Erase() {
  std::string s;
  for (int i = 0; i < 38; ++i) s += "\x08 \x08";
  return s;
}

std::string Lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

std::string RowText(int y) {
  char buf[platform::SCREEN_COLS];
  std::string r(platform::ScreenRowChars(y, buf));
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty.
  return r.substr(0, r.find_last_not_of(' ') + 1);
}

using support::AnsweringSerial;

// A remote caller without ANSI at 2400 bps, whose fake device can answer what is sent to it. Tests
// that need colour or a local call change CallerInfo after SetUp.
class ShowFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClock(&clock);
    platform::SetKeyboard(&keyboard);
    keyboard.Ended = true;  // a wait nobody typed for ends instead of hanging
    support::ResetCommsLayer();
    platform::ScreenSetWindow(1, 1, 80, 23);
    StartCallClock();
    dir = fs::temp_directory_path() / ("glim-showfile-" + std::to_string(getpid()));
    fs::create_directories(dir);

    auto device = std::make_unique<AnsweringSerial>();
    serial = device.get();
    PortUseDevice(std::move(device));
    CallerInfo.ComPort = 1;
    PortOpen(1);
    CallerInfo.BaudRate = 2400;
    CallerInfo.AnsiGraphics = false;
  }
  void TearDown() override {
    fs::remove_all(dir);
    support::ResetCommsLayer();
    platform::SetKeyboard(nullptr);
    platform::SetClock(nullptr);
  }
  std::string File(const std::string& bytes) {
    std::string path = (dir / "SCREEN.ANS").string();
    // Binary mode keeps the line ends as given, and the temporary stream closes at the end of the
    // statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Sent() {
    PortFlush();
    return serial->Sent;
  }

  support::FakeClock clock;
  support::FakeKeyboard keyboard;
  AnsweringSerial* serial = nullptr;
  fs::path dir;
};

// ---- lines as the caller receives them ----

struct FileCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // or underscores.
  const char* name;
  std::string content;
  std::string want;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class ShowFileLinesTest : public ShowFileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ShowFileLinesTest, SendsEachLine) {
  const FileCase& c = GetParam();
  ConShowFile(File(c.content), false);
  EXPECT_EQ(Sent(), c.want);
}

// CR LF goes out after each line, whichever way the line ended in the file, and a lone LF is
// ordinary text. The 65535 letters put CR at offset 65535 and LF at 65536, on either side of a 64
// KiB boundary; taking them for two line ends would add an empty line.
const FileCase FILE_CASES[] = {
    {"EmptyFileIsOneEmptyLine", "", "\r\n"},
    {"TwoLines", "abc\r\ndef\r\n", "abc\r\ndef\r\n"},
    {"LastLineWithoutEnd", "abc\r\ndef", "abc\r\ndef\r\n"},
    {"CtrlZEndsTheFile", "abc\r\n\x1amore\r\n", "abc\r\n"},
    {"CtrlZInsideALine",
     "ab\x1a"
     "cd\r\n",
     "ab\r\n"},
    {"LoneLineFeedBelongsToTheLine", "a\nb\r\n", "a\nb\r\n"},
    {"CarriageReturnAloneEndsALine", "a\rb\r", "a\r\nb\r\n"},
    {"AnsiSequencesUnchanged", "\x1b[1;33mHi\x1b[0m\r\n", "\x1b[1;33mHi\x1b[0m\r\n"},
    // Art has lines of several hundred bytes; a cut would split an escape sequence.
    {"LongLineSentWhole", std::string(300, 'x') + "\r\nnext\r\n", std::string(300, 'x') + "\r\nnext\r\n"},
    {"ArtLineOf600BytesWithSequencesAcrossEvery255",
     [] {
       // 14 bytes a round stop at 43 rounds, 602 bytes. A cut after 255 bytes would fall 3 bytes
       // into the nineteenth sequence (18 * 14 = 252).
       std::string s;
       while (s.size() < 600) s += "\x1b[0;1;33;44m\xdb\xdb";
       return s + "\r\n";
     }(),
     [] {
       std::string s;
       while (s.size() < 600) s += "\x1b[0;1;33;44m\xdb\xdb";
       return s + "\r\n";
     }()},
    {"CrLfSplitAcrossAReadPiece", std::string(65535, 'y') + "\r\nz\r\n",
     std::string(65535, 'y') + "\r\nz\r\n"},
    {"EndlessLineOfMegabytes", std::string(3 << 20, 'w'), std::string(3 << 20, 'w') + "\r\n"},
    {"HundredLinesWithoutPaging", Lines(1, 100), Lines(1, 100)},
};

INSTANTIATE_TEST_SUITE_P(Files, ShowFileLinesTest, ::testing::ValuesIn(FILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShowFileTest, MissingFileShowsNothing) {
  ConShowFile((dir / "NOPE.ANS").string(), true);
  ConShowFile((dir / "NODIR" / "NOPE.ANS").string(), true);
  ConShowFile(dir.string(), true);  // a directory cannot be shown either
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(RowText(1), "");
  // The cursor has not moved: a path that cannot be shown gives no line at all, whereas an empty
  // file gives a CR LF.
  EXPECT_EQ(platform::ScreenWhereY(), 1);
}

TEST_F(ShowFileTest, DosPathIsFoundRegardlessOfCase) {
  File("hello\r\n");
  // The file on disk is SCREEN.ANS, so a plain open of this name fails where file names are
  // case-sensitive.
  std::string dosPath = (dir / "screen.ans").string();
  ConShowFile(dosPath, false);
  EXPECT_EQ(Sent(), "hello\r\n");
}

// ---- paging ----

struct PagingCase {
  const char* name;
  std::string keys;
  std::string want;
};

void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.name; }

class ShowFilePagingTest : public ShowFileTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(ShowFilePagingTest, PromptsEveryTwentyFourLines) {
  const PagingCase& c = GetParam();
  // Typed ahead, because ConShowFile() does not return until its prompts are answered.
  keyboard.Type(c.keys);
  // Of 50 lines, prompts come after 24 and 48; the last two go out without one.
  ConShowFile(File(Lines(1, 50)), true);
  EXPECT_EQ(Sent(), c.want);
  EXPECT_TRUE(keyboard.Keys.empty()) << "every answer was used";
}

// Enter and N wipe the prompt before the next line, while S leaves it standing. In "xq 1\rS" the
// first four keys do nothing, Enter passes the first prompt and S stops at the second.
const PagingCase PAGING_CASES[] = {
    {"EnterTwice", "\r\r",
     Lines(1, 24) + PROMPT + Erase() + Lines(25, 48) + PROMPT + Erase() + Lines(49, 50)},
    {"NonstopAtFirstPrompt", "n", Lines(1, 24) + PROMPT + Erase() + Lines(25, 50)},
    {"UpperCaseNonstop", "N", Lines(1, 24) + PROMPT + Erase() + Lines(25, 50)},
    {"StopAtFirstPrompt", "s", Lines(1, 24) + PROMPT},
    {"OtherKeysIgnored", "xq 1\rS", Lines(1, 24) + PROMPT + Erase() + Lines(25, 48) + PROMPT},
};

INSTANTIATE_TEST_SUITE_P(Keys, ShowFilePagingTest, ::testing::ValuesIn(PAGING_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShowFileTest, PromptIsBrightWhiteAndTheColourComesBack) {
  CallerInfo.AnsiGraphics = true;
  keyboard.Type("s");
  ConShowFile(File("\x1b[0;1;33;44m" + Lines(1, 24)), true);
  std::string sent = Sent();
  std::string tail = "\x1b[0;1;37;40m" + PROMPT + "\x1b[0;1;33;44m";
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
  // 0x1E is bright yellow on blue, the colour set by the file's 1;33;44; it returns even though
  // the display was stopped.
  EXPECT_EQ(platform::LocalScreen.CurrentAttr, 0x1E);
}

TEST_F(ShowFileTest, StopLeavesThePromptOnTheLocalScreen) {
  keyboard.Type("s");
  ConShowFile(File(Lines(1, 30)), true);
  EXPECT_EQ(RowText(23), PROMPT);
}

TEST_F(ShowFileTest, ErasedPromptIsWrittenOver) {
  keyboard.Type("\r");
  ConShowFile(File(Lines(1, 25)), true);
  EXPECT_EQ(RowText(21), "line 24");
  EXPECT_EQ(RowText(22), "line 25") << "the next line took the prompt's row";
}

// ---- the probe ----

TEST_F(ShowFileTest, LocalCallProbeIsTrueAndSendsNothing) {
  CallerInfo.BaudRate = 0;
  // An answer that would make a remote probe fail, so true shows that the line was not asked.
  serial->Answer = "x";
  EXPECT_TRUE(AnsiProbe());
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(clock.SleptMs, 0);
}

TEST_F(ShowFileTest, AnswerWithEscapeIsSwallowedWhole) {
  serial->Answer = "\x1b[12;40R";
  EXPECT_TRUE(AnsiProbe());
  // The request for the cursor position, then one wipe for each of its four bytes, which clears
  // them from a terminal that prints the request instead of replying.
  EXPECT_EQ(serial->Sent, "\x1b[6n\x08 \x08\x08 \x08\x08 \x08\x08 \x08");
  EXPECT_FALSE(PortCharReady());
}

TEST_F(ShowFileTest, InputBeforeTheProbeIsThrownAway) {
  serial->Incoming = "\x1b[5;5R";  // typed before the request: not an answer
  EXPECT_FALSE(AnsiProbe());
  serial->Answered = false;
  serial->Sent.clear();
  serial->Incoming = "junk";
  serial->Answer = "\x1b[1;1R";
  EXPECT_TRUE(AnsiProbe());
  EXPECT_FALSE(PortCharReady());
}

TEST_F(ShowFileTest, OtherFirstByteIsFalseAndOnlyThatByteIsTaken) {
  serial->Answer = "X12";
  EXPECT_FALSE(AnsiProbe());
  EXPECT_EQ(PortReadChar(), '1');
  EXPECT_EQ(PortReadChar(), '2');
  EXPECT_FALSE(PortCharReady());
}

struct SilenceCase {
  const char* name;
  std::int32_t baud;
  // 108 ticks are 5.93 seconds and 54 are 2.97; the limits leave room for a first tick that is
  // already partly gone.
  long long minMs, maxMs;  // fake time the probe waits
};

void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }

class ProbeSilenceTest : public ShowFileTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(ProbeSilenceTest, GivesUpAfterItsWait) {
  const SilenceCase& c = GetParam();
  CallerInfo.BaudRate = c.baud;
  long long before = clock.NowMs;
  EXPECT_FALSE(AnsiProbe());
  long long waited = clock.NowMs - before;
  EXPECT_GE(waited, c.minMs);
  EXPECT_LE(waited, c.maxMs);
}

// 108 and 54 tick changes at 18.2 a second.
const SilenceCase SILENCE_CASES[] = {
    {"SlowCallerSixSeconds", 1200, 5800, 6200},
    {"FastCallerThreeSeconds", 2400, 2850, 3150},
    {"FasterCallerThreeSeconds", 28800, 2850, 3150},
};

INSTANTIATE_TEST_SUITE_P(Probe, ProbeSilenceTest, ::testing::ValuesIn(SILENCE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShowFileTest, WaitRemoteCharGivesTheByteEvenWhenItIs255) {
  // Byte 255 must not be mixed up with -1, the result when the time runs out. The literal is split
  // because 'A' is a hex digit and would join the escape.
  serial->Incoming =
      "\xff"
      "A";
  EXPECT_EQ(WaitRemoteChar(1), 255);
  EXPECT_EQ(WaitRemoteChar(1), 'A');
  EXPECT_EQ(WaitRemoteChar(1), -1);
}

TEST_F(ShowFileTest, WaitRemoteCharFlushesWhatWasWrittenFirst) {
  PortSendChar('q');
  EXPECT_EQ(WaitRemoteChar(1), -1);
  EXPECT_EQ(serial->Sent, "q");
}

TEST_F(ShowFileTest, CarrierLostInTheWaitEndsTheProgramWithCodeZero) {
  serial->CarrierOn = false;
  // Caught by hand because the exit code is checked too, which EXPECT_THROW does not do.
  try {
    AnsiProbe();
    FAIL() << "the probe returned without a carrier";
  } catch (const common::ProgramExit& e) {
    EXPECT_EQ(e.Code, 0);
  }
  // With the carrier back, the second exit has to come from Gone.
  serial->CarrierOn = true;
  serial->Gone = true;
  EXPECT_THROW(WaitRemoteChar(3), common::ProgramExit);
}

}  // namespace
