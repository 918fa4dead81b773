// Readers for the seven drop-file formats; each fills CallerInfo from DropPath or ends the program.
#pragma once

#include <cstddef>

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

// What a reader takes of a text drop file: the longest format has 52 short lines, so a real file
// is a few kilobytes; an endless or huge one is read no further than this.
inline constexpr std::size_t DROP_FILE_READ_MAX = 64 * 1024;

// True when name is not empty and the file can be opened for reading.
bool FileExists(const common::Text& name);

}  // namespace comms
