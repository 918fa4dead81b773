// Messages other nodes leave for this node: MESSAGE.<node> in Renegade's data directory, shown
// once and deleted.
#pragma once

#include <cstddef>
#include <string>

namespace door {

// Bytes of a message file read at most; the rest of a bigger file is never looked at.
inline constexpr std::size_t NODE_MESSAGE_BYTES = 64 * 1024;

// The node's message file path: DataPath + "\MESSAGE." + the node number text.
std::string NodeMessagePath();
// Shows and deletes the node's message when there is one. A file that is not a regular file (a
// FIFO, a directory) is no message; a read error ends the door with its error number. With the
// watch in place the file is looked for only when the watch saw something arrive (or has not yet
// looked): the same message at the same point, without a look-up at every key.
void CheckNodeMessage();
// Starts the watch on the data directory for this node's message file; where none can be had the
// door looks for the file at every point, as without one. Called once the layout is read.
void NodeMessageWatch();
// How the door learns of messages, for the per-call log line: "watch", or "polling (why)".
std::string NodeMessageWatchText();
void NodeMessageReset();
// Shows a message file's bytes: one or two lines on rows 21-22; more, every line of them, on a
// cleared screen with the ENTER prompt, then the whole menu again with the bar on the default button.
void ShowNodeMessage(const std::string& bytes);

}  // namespace door
