// What glimset saves, glimbar shows: the demo BBS's layout edited with the built editor (a title,
// a colour, a neighbour), then the door run for a caller on it.
#include <gtest/gtest.h>

#include <string>

#include "support/bbstree.h"
#include "support/pty.h"

namespace {

constexpr int DEADLINE_MS = 10000;

// Reads until needle is in acc at or after from (within the deadline).
bool ReadUntilFrom(int fd, std::string& acc, const std::string& needle, std::size_t from) {
  for (int round = 0; round < DEADLINE_MS / 20; ++round) {
    if (from <= acc.size() && acc.find(needle, from) != std::string::npos) return true;
    support::ReadQuiet(fd, acc, 20, 20);
  }
  return from <= acc.size() && acc.find(needle, from) != std::string::npos;
}

// The colour sequence the caller received last before the first `text` found from `from`.
std::string ColourBefore(const std::string& stream, const std::string& text, std::size_t from) {
  std::size_t at = stream.find(text, from);
  if (at == std::string::npos) return "(text not sent)";
  std::size_t esc = stream.rfind("\x1b[", at);
  while (esc != std::string::npos && stream.find('m', esc) > at) esc = stream.rfind("\x1b[", esc - 1);
  if (esc == std::string::npos) return "(no colour)";
  return stream.substr(esc, stream.find('m', esc) - esc + 1);
}

TEST(EditorAndDoor, TheDoorShowsWhatWasEdited) {
  support::TempTree tree;
  ASSERT_EQ(support::WriteTree(tree.Path, support::DemoTree()), "");
  const std::string doorDir = tree.Path + "/" + support::demo::DOOR_DIR;

  {
    support::SpawnOptions o;
    o.Argv = {GLIMSET_BIN, "MAIN.DAT"};
    o.Cwd = doorDir;
    o.ConsoleOnPty = true;
    support::Child editor = support::Spawn(o);
    ASSERT_TRUE(editor.WaitConsole("GLIMBAR Editor", DEADLINE_MS)) << editor.ConsoleOut;
    // Button 1: a new title, normal foreground light cyan, and button 6 below it.
    editor.Type(
        "t Edited Title\r"
        "111\r"
        "p6\r"
        "q");
    ASSERT_TRUE(editor.WaitConsole("before you quit?", DEADLINE_MS)) << editor.ConsoleOut;
    editor.Type("y");
    ASSERT_EQ(editor.Wait(DEADLINE_MS), 0) << editor.StderrOut;
  }

  support::Pty caller = support::OpenPty();
  support::SpawnOptions o;
  o.Argv = {GLIMBAR_BIN, "REMOTE.CFG", "MAIN.DAT", "2"};
  o.Cwd = doorDir;
  o.ConsoleOnPty = true;
  o.Env = {"GLIMBAR_DRIVE_C=" + tree.Path, "GLIMBAR_COM1=" + caller.SlavePath};
  support::Child door = support::Spawn(o);
  std::string received;
  // The whole first picture: the title drawn with the other buttons, then once more highlighted.
  ASSERT_TRUE(ReadUntilFrom(caller.Master, received, " Edited Title", 0)) << received;
  ASSERT_TRUE(ReadUntilFrom(caller.Master, received, " Edited Title", received.find(" Edited Title") + 1))
      << received;
  // Button 1 starts highlighted; down moves to its new neighbour and repaints it normally first.
  std::size_t before = received.size();
  support::WriteAll(caller.Master, "\x1b[B");
  ASSERT_TRUE(ReadUntilFrom(caller.Master, received, " Upload Files", before)) << received.substr(before);
  EXPECT_EQ(ColourBefore(received, " Edited Title", before), support::AnsiColor(11))
      << received.substr(before);
  EXPECT_EQ(ColourBefore(received, " Upload Files", before), support::AnsiColor(14 | 1 << 4))
      << received.substr(before);
}

}  // namespace
