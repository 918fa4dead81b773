#include "door/nodemsg.h"

#include <vector>

#include "common/dostext.h"
#include "common/errors.h"
#include "comms/console.h"
#include "comms/keys.h"
#include "door/buttons.h"
#include "door/menu.h"
#include "platform/arrival.h"
#include "platform/files.h"

namespace door {

namespace {

using common::Text;

constexpr std::size_t LINE_WIDTH = 79;

// Until NodeMessageWatch starts it, the watch is not watching and every look goes to the file.
platform::ArrivalWatch Watch;

void YellowLineAt(int row, const Text& line) {
  comms::ConSetColor(14, 0);
  comms::ConGotoXY(1, static_cast<std::int16_t>(row));
  comms::ConWriteLn(line);
}

}  // namespace

std::string NodeMessagePath() { return Layout.Settings.DataPath.str() + "\\MESSAGE." + NodeText().str(); }

void NodeMessageWatch() {
  const std::string path = NodeMessagePath();
  // One look now, with the watch already in place: a message there from the start is shown at the
  // first point as always, one that comes later raises an event, and the first key costs no look.
  if (Watch.Start(path) && !platform::FileCanOpen(path)) Watch.Clear();
}

std::string NodeMessageWatchText() { return Watch.Watching() ? "watch" : "polling (" + Watch.Why() + ")"; }

void NodeMessageReset() { Watch.Stop(); }

void CheckNodeMessage() {
  if (!Watch.Arrived()) return;
  // Cleared before the look, so a message that arrives while this one is shown is looked for next.
  Watch.Clear();
  const std::string path = NodeMessagePath();
  std::string bytes;
  bool opened = false;
  platform::FileStamp stamp;
  int rc = platform::FileReadAll(path, bytes, &opened, NODE_MESSAGE_BYTES, &stamp);
  if (!opened) return;  // normally: no message for this node
  if (rc != 0) {
    Watch.Again();
    common::ThrowRunTimeError(rc, path, platform::LastFileRefusalText());
  }
  ShowNodeMessage(bytes);
  // The very name that was read is deleted, so a message is shown once however long the path
  // (a name cut short would never match, and the message would come back at every pass). Only
  // while it is still what was shown, though: a writer that went on meanwhile, or a new message
  // put in its place, would lose what nobody saw. Such a file stays and is shown whole at a later
  // look: the watch reports its writer's close (or the new file), and without a watch every look
  // reads it. One that could not be deleted is shown again, as it always was.
  if (platform::FileDeleteIfUnchanged(path, stamp) == platform::DeleteOutcome::Failed) Watch.Again();
}

void ShowNodeMessage(const std::string& bytes) {
  common::DosTextReader reader(bytes);
  // Counted as the door always has: an empty file is one empty line, and so is a last line end.
  // Three lines tell the form; the rest is written as it is read.
  std::vector<Text> first;
  do {
    first.push_back(reader.ReadLine(LINE_WIDTH));
  } while (!reader.Eof() && first.size() < 3);

  if (first.size() == 1) {
    YellowLineAt(22, first[0]);
    return;
  }
  if (first.size() == 2) {
    YellowLineAt(21, first[0]);
    YellowLineAt(22, first[1]);
    return;
  }
  comms::ConSetColor(14, 0);
  comms::ConWrite("...");
  comms::ConClearScreen();
  comms::ConWriteLn(Text());
  comms::ConWriteLn(Text());
  // Every line, with no paging: the file is deleted once shown, so a line left out would never be
  // seen anywhere; a message longer than the window scrolls, as it always did on a BBS terminal.
  auto yellow = [](const Text& line) {
    comms::ConSetColor(14, 0);
    comms::ConWriteLn(line);
  };
  for (const Text& line : first) yellow(line);
  while (!reader.Eof()) yellow(reader.ReadLine(LINE_WIDTH));
  comms::ConWriteLn(Text());
  comms::ConWriteLn(Text());
  comms::ConWriteLn(Text(std::string(23, ' ')) + "Press  < ENTER >  To Continue ");
  comms::ConReadLine();
  RepaintMenu();
}

}  // namespace door
