// Readers for the seven drop-file formats; each fills CallerInfo from DropPath or ends the program.
#pragma once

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

// True when name is not empty and the file can be opened for reading.
bool FileExists(const common::Text& name);

}  // namespace comms
