// Messages other nodes leave for this node: MESSAGE.<node> in Renegade's data directory, shown
// once and deleted.
#pragma once

#include <cstddef>
#include <string>

namespace door {

// Bytes of a message file read at most; the rest of a bigger file is never looked at.
inline constexpr std::size_t NODE_MESSAGE_BYTES = 64 * 1024;
// Lines of a long message on one page: as many as fit on the cleared screen with the prompt below
// them, so no line scrolls away unread.
inline constexpr std::size_t NODE_MESSAGE_PAGE_LINES = 17;

// The node's message file path: DataPath + "\MESSAGE." + the node number text.
std::string NodeMessagePath();
// Shows and deletes the node's message when there is one. A file that is not a regular file (a
// FIFO, a directory) is no message; a read error ends the door with its error number.
void CheckNodeMessage();
// Shows a message file's bytes: one or two lines on rows 21-22; more on a cleared screen with the
// ENTER prompt, a page of NODE_MESSAGE_PAGE_LINES lines at a time, then the whole menu again
// with the bar on the default button.
void ShowNodeMessage(const std::string& bytes);

}  // namespace door
