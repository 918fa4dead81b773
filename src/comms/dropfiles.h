// Readers for the drop-file formats, and the table of them start-up chooses from; each reader fills
// CallerInfo from DropPath or ends the program.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "common/text.h"

namespace comms {

void ReadDoorSys();
void ReadPcboardSys();
void ReadSfdoorsDat();
void ReadDorinfoDef();
void ReadCallinfoBbs();
void ReadTribbsSys();
void ReadChainTxt();
// DOOR32.SYS: the call, and the caller's line as a descriptor the BBS handed over.
void ReadDoor32Sys();

// A kind of drop file, as the configuration file's first line names it: the files its reader
// takes from the drop directory (the names they are looked up by; the second is null when one
// file holds the call) and the reader.
struct DropFileKind {
  const char* BbsType;  // upper case
  const char* Files[2];
  void (*Read)();
};

// Every kind the door reads.
std::span<const DropFileKind> DropFileKinds();
// The kind of BBS type `upperType`, or null when there is none.
const DropFileKind* DropFileKindOf(std::string_view upperType);

// What a reader takes of a text drop file: the longest format has 52 short lines, so a real file
// is a few kilobytes; an endless or huge one is read no further than this.
inline constexpr std::size_t DROP_FILE_READ_MAX = 64 * 1024;

// A file of the drop directory (its path as the door opens it) as a message names it: the path
// the door looked at when the directory is written as one of this machine, else as it is.
common::Text DropFilePathShown(const common::Text& path);

// True when name is not empty and the file can be opened for reading.
bool FileExists(const common::Text& name);

}  // namespace comms
