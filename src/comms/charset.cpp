// The choice of the caller's character set, and the probe that asks the terminal.
#include "comms/charset.h"

#include "common/strings.h"
#include "comms/console.h"
#include "comms/port.h"
#include "comms/startup.h"
#include "comms/wait.h"
#include "platform/codepage.h"
#include "platform/wait.h"

namespace comms {

CharsetStateRecord CharsetState;

namespace {

using common::Text;

// How long the caller has to answer, the probe and a telnet terminal type together: one wait,
// whichever answer decides. Over loopback an answer takes well under a millisecond; over the
// internet a few hundred.
constexpr int ANSWER_WAIT_MS = 1000;

// At column 1, in black on black, a no-break space (two bytes in UTF-8), then the cursor-position
// request: a UTF-8 terminal reports column 2, a CP437 one column 3. Nothing of it shows.
constexpr std::string_view PROBE = "\r\x1b[0;30;40m\xc2\xa0\x1b[6n";
// The cell (UTF-8) or the two (CP437) blanked again, the colours reset.
constexpr std::string_view PROBE_UNDONE_UTF8 = "\r \r\x1b[0m";
constexpr std::string_view PROBE_UNDONE_CP437 = "\r  \r\x1b[0m";

// Terminal types of programs that draw code page 437 themselves: BBS terminals, and the PC
// consoles whose ANSI they follow. Only names that cannot mean a UTF-8 terminal are here: one left
// out costs a probe, one wrongly in gives a UTF-8 caller unreadable art.
constexpr const char* BBS_TERMINALS[] = {
    "ANSI",  "ANSI-BBS",  "ANSI.SYS", "PCANSI",    "SCOANSI", "SYNCTERM",
    "CTERM", "NETRUNNER", "MTELNET",  "ETHERTERM", "FTELNET", "AVATAR",
};

// The option's value, or the line's default.
enum class Mode { Bytes, Utf8, Auto };

// The filter around the port's device, when one was put there. Asked of the port each time: the
// port owns the device, and a pointer kept here would outlive it once the port is closed.
CharsetLine* Line() { return dynamic_cast<CharsetLine*>(PortDevice()); }

CharsetLine* WrapLine() {
  if (CharsetLine* line = Line()) return line;
  PortWrapDevice(
      [](std::unique_ptr<platform::SerialDevice> device) -> std::unique_ptr<platform::SerialDevice> {
        return std::make_unique<CharsetLine>(std::move(device));
      });
  return Line();
}

void Choose(bool utf8, Text reason) {
  CharsetState.Utf8 = utf8;
  CharsetState.Reason = std::move(reason);
  if (!utf8) return;
  CharsetLine* line = WrapLine();
  if (!line) return;
  // What the caller typed meanwhile is in the ring as it came; it is read again as UTF-8.
  std::string carried = PortTakeRing();
  line->SpeakUtf8(carried, platform::CurrentCodePage());
  PortTakeEvents(platform::WAIT_IN);
}

// Waits until done() or the time is up; a lost line ends the call as a lost carrier does.
void WaitLine(int ms, const std::function<bool()>& done) {
  WaitSet what;
  what.LineInput = true;
  if (WaitWithin(what, ms, done) == TimedWaitEnd::HangUp) ExitDoor(0);
}

void SendRaw(std::string_view bytes) {
  PortSendBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  PortFlush();
}

// The terminal type as the call's line shows it, when it names a BBS terminal; empty otherwise.
Text BbsTypeSaid() {
  platform::PeerTerminal peer = PortPeer();
  return BbsTerminalType(peer.Type) ? Text(common::PeerText(peer.Type, TERMINAL_TYPE_SHOWN)) : Text();
}

// Both questions at once: the probe goes out in one write behind a telnet line's requests (its
// terminal type among them), so whichever answer decides comes one round trip after the start.
void Ask() {
  CharsetLine* line = WrapLine();
  if (!line) return Choose(false, "no line to ask");
  line->AwaitReport(true);
  // The caller's own screen only: the sysop's mirror never shows the request.
  SendRaw(PROBE);
  WaitLine(ANSWER_WAIT_MS, [&] { return line->ReportedColumn() != 0 || !BbsTypeSaid().empty(); });
  // Both may have come in one read, their order lost: the probe, which measured the terminal
  // itself, goes before what the client says of it.
  int column = line->ReportedColumn();
  Text bbsType = column == 0 ? BbsTypeSaid() : Text();
  // A late answer is still taken out when it arrives whole, so it never reaches the menu as keys.
  if (column == 0) line->AwaitReport(false);
  // Queued: it goes out with the first paint, in the same write.
  std::string_view undone = column == 2 ? PROBE_UNDONE_UTF8 : PROBE_UNDONE_CP437;
  PortSendBytes(reinterpret_cast<const std::uint8_t*>(undone.data()), undone.size());
  if (column == 2) return Choose(true, "the probe's character took one cell");
  if (column == 3) return Choose(false, "the probe's character took two cells");
  if (!bbsType.empty()) return Choose(false, "terminal type " + bbsType + " is a BBS terminal");
  if (column == 0)
    return Choose(false, "no answer to the probe in " + common::DecimalText(ANSWER_WAIT_MS) + " ms");
  Choose(false, "the probe's answer was column " + common::DecimalText(column));
}

}  // namespace

bool CharsetOptionKnown(std::string_view value) {
  return value.empty() || value == "bytes" || value == "cp437" || value == "utf8" || value == "auto";
}

bool BbsTerminalType(std::string_view type) {
  Text upper = common::UpperCase(Text(type));
  for (const char* name : BBS_TERMINALS)
    if (upper == name) return true;
  return false;
}

void CharsetChoose() {
  const std::string& option = DoorOptions.Charset;
  if (CallerInfo.BaudRate == 0) return Choose(false, "a local call");
  Mode mode = option == "utf8" ? Mode::Utf8 : option == "auto" ? Mode::Auto : Mode::Bytes;
  if (option.empty()) {
    if (LineInfo.IsComPort) return Choose(false, "the default on a COM port");
    mode = Mode::Auto;
  }
  if (mode != Mode::Auto) return Choose(mode == Mode::Utf8, "--charset " + Text(option));

  // A terminal without ANSI would show the request instead of answering it.
  if (!CallerInfo.AnsiGraphics) return Choose(false, "no ANSI graphics, so no probe");
  Ask();
}

Text CharsetDescription() {
  // The bytes as they are are the code page's own.
  std::string set = CharsetState.Utf8 ? "utf8" : "cp" + std::to_string(platform::CurrentCodePage().Number);
  return Text(set + " (") + CharsetState.Reason + ")";
}

void CharsetReset() { CharsetState = CharsetStateRecord{}; }

}  // namespace comms
