// Writes the demo BBS (configuration, drop files, layout, screens, Renegade menus, USERS.DAT and
// MULTNODE.DAT) into a directory that then stands for drive C:. The files are generated rather
// than kept in the repository so that their CR LF line ends and binary records are exact.
#include <cstdio>
#include <string>

#include "support/bbstree.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkdemo DIR   (writes the demo BBS into DIR; DIR stands for C:)\n");
    return 2;
  }
  std::string error = support::WriteTree(argv[1], support::DemoTree());
  if (!error.empty()) {
    std::fprintf(stderr, "mkdemo: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
