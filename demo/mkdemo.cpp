// Writes the demo BBS (configuration, drop files, layout, screens, Renegade menus, USERS.DAT and
// MULTNODE.DAT) into a directory that then stands for drive C:. The files are generated rather
// than kept in the repository so that their CR LF line ends and binary records are exact.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/bbstree.h"

int main(int argc, char** argv) {
  // Renegade's files may be written as a later version lays them out, to try the door on one.
  const support::RenegadeFormat* format = &support::RENEGADE_ORIGINAL;
  int at = 1;
  if (argc == 4 && std::strcmp(argv[1], "--renegade") == 0) {
    format = nullptr;
    for (const auto* f : {&support::RENEGADE_ORIGINAL, &support::RENEGADE_Y2KA2, &support::RENEGADE_1_10,
                          &support::RENEGADE_1_25})
      if (std::strcmp(argv[2], f->Option) == 0) format = f;
    at = 3;
  }
  if (argc != at + 1 || !format) {
    std::fprintf(stderr,
                 "usage: mkdemo [--renegade before-04-05-96|y2ka2|1.10|1.25] DIR   (writes the demo BBS into "
                 "DIR; DIR stands for C:)\n");
    return 2;
  }
  std::string error = support::WriteTree(argv[at], support::DemoTree(*format));
  if (!error.empty()) {
    std::fprintf(stderr, "mkdemo: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
