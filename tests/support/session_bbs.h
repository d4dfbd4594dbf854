// A small BBS for end-to-end tests of the session: areas that exercise
// every visibility rule and every shape of listing (header lines, a blank
// line between entries, a three-part description, a numbered listing,
// header-only, zero-byte, missing and Ctrl-Z listings, a 40-character name,
// an over-long line), plus a drop file and the node and system files.
#pragma once

#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/sim_harness.h"
#include "tools/bbs_writer.h"

namespace testing_support {

struct SessionBbs {
  TempDir dir;  // drive C:
  std::string door_dir;

  // Writes the BBS; the caller's level and node go into the drop file.
  explicit SessionBbs(int security_level = 50, int node = 3, std::uint16_t all_areas_level = 100);

  // Rewrites the drop file (a new caller, a new level, another port).
  void WriteDrop(bbsfiles::DropSpec drop);
  bbsfiles::DropSpec Drop() const;

  // A door process on this BBS: /LOG=C:\SF\CALLERS.LOG plus extra words.
  DoorOptions Options(std::vector<std::string> extra_args = {}, std::vector<std::string> extra_env = {}) const;

  std::string ListFile() const { return ReadFile(door_dir + "/LISTAR" + std::to_string(node_) + ".TXT"); }
  std::string PrivateLog() const { return ReadFile(dir.Join("SF/CALLERS.LOG")); }
  std::string AlertLog() const { return ReadFile(dir.Join("SF/HEYSYSOP.LOG")); }

  // Every host file of the BBS with its bytes, to show nothing was written.
  std::vector<std::pair<std::string, std::string>> HostFiles() const;

 private:
  int level_;
  int node_;
};

// A hand-checked list (or screen) from tests/session/expected/.
std::string ExpectedList(const std::string& name);

// Key presses for a local session up to the main menu.
void PassBanner(DoorProcess& door);

}  // namespace testing_support
