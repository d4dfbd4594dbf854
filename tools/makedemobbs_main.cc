// makedemobbs [--nodes N] DIR [--big AREAS ENTRIES]: lays out a demo BBS
// under DIR, made from nothing: area file, listings, node and system files,
// and a drop file for a local session in DIR/DOOR; with --nodes, the empty
// node directories NODE1 to NODEn of a pool for listara-call beside it.
// Map drive C: to DIR to use it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/decimal_text.h"
#include "tools/bbs_writer.h"

namespace {

constexpr int kMaxNodes = 255;

int Usage() {
  std::fprintf(stderr, "usage: makedemobbs [--nodes N] DIR [--big AREAS ENTRIES]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  int nodes = 0;
  std::optional<int> areas, entries;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--nodes" && i + 1 < argc) {
      std::optional<int> n = platform::DecimalInRange(argv[++i], 1, kMaxNodes);
      if (!n) {
        std::fprintf(stderr, "makedemobbs: --nodes takes a number from 1 to %d\n", kMaxNodes);
        return 2;
      }
      nodes = *n;
    } else if (arg == "--big" && i + 2 < argc) {
      areas = platform::DecimalInRange(argv[++i], 0, 9999999);
      entries = platform::DecimalInRange(argv[++i], 0, 9999999);
      if (!areas || !entries) return Usage();
    } else if (!arg.starts_with("--") && root.empty()) {
      root = arg;
    } else {
      return Usage();
    }
  }
  if (root.empty()) return Usage();
  try {
    bbsfiles::DemoBbs bbs = areas ? bbsfiles::WriteBigBbs(root, *areas, *entries) : bbsfiles::WriteDemoBbs(root);
    std::printf("demo BBS in %s (door directory %s)\n", bbs.root.c_str(), bbs.door_dir.c_str());
    for (int node = 1; node <= nodes; ++node) std::filesystem::create_directories(root + "/NODE" + std::to_string(node));
    if (nodes > 0) std::printf("pool nodes %s/NODE1 to %s/NODE%d\n", root.c_str(), root.c_str(), nodes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "makedemobbs: %s\n", e.what());
    return 1;
  }
  return 0;
}
