// makedemobbs DIR [--big AREAS ENTRIES]: lays out a demo BBS under DIR,
// made from nothing: area file, listings, node and system files, and a
// drop file for a local session in DIR/DOOR. Map drive C: to DIR to use it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/bbs_writer.h"

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 5 && std::string(argv[2]) == "--big")) {
    std::fprintf(stderr, "usage: makedemobbs DIR [--big AREAS ENTRIES]\n");
    return 2;
  }
  try {
    std::string root = argv[1];
    bbsfiles::DemoBbs bbs = argc == 5 ? bbsfiles::WriteBigBbs(root, std::atoi(argv[3]), std::atoi(argv[4]))
                                      : bbsfiles::WriteDemoBbs(root);
    std::printf("demo BBS in %s (door directory %s)\n", bbs.root.c_str(), bbs.door_dir.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "makedemobbs: %s\n", e.what());
    return 1;
  }
  return 0;
}
