// DOS paths on the host. Drive X: is the host directory named by
// LISTARA_DRIVE_X; C: and Z: are the host root unless mapped. Both '\' and
// '/' separate. Names are looked up case-insensitively (an exact match
// first), because DOS programs upper-case their paths.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HostPath {
  std::string path;             // the host path to use
  bool directory_missing = false;  // a directory on the way does not exist (DOS code 3)
  bool drive_invalid = false;      // the drive letter is not mapped (DOS code 15)
};

class DriveMap {
 public:
  DriveMap();
  // Reads LISTARA_DRIVE_A .. LISTARA_DRIVE_Z from NAME=VALUE entries.
  static DriveMap FromEnvironment(const std::vector<std::string>& environment,
                                  const std::string& host_cwd);

  void Map(char letter, std::string host_root);
  std::optional<std::string> Root(char letter) const;

  // The host path for a DOS path, resolved case-insensitively component by
  // component. A path without a drive is taken relative to host_cwd (or to
  // its drive's root when it starts with a separator).
  HostPath ToHost(std::string_view dos_path, const std::string& host_cwd) const;

  // The DOS form of an absolute host path: the mapped drive whose root is
  // its longest prefix (the earliest letter on a tie), the rest in capitals
  // with backslashes. Empty when no drive holds it.
  std::string ToDos(std::string_view host_path) const;

  // The drive letter of the DOS current directory for this host directory.
  char DriveOf(std::string_view host_path) const;

 private:
  std::array<std::optional<std::string>, 26> roots_;
};

// Looks up one name in a host directory: the exact name when it exists,
// else the first entry equal to it without regard to ASCII case, else the
// name as given (so that it can be created).
std::string ResolveName(const std::string& host_dir, std::string_view name, bool* found);

// The DOS view of the host's PATH: a host-style list ("/usr/bin:/bin") is
// turned into DOS directories joined with ';'; a DOS-style list is kept.
std::string DosPathList(std::string_view host_value, const DriveMap& drives,
                        const std::string& host_cwd);

// One NAME=VALUE entry of the environment as DOS holds it: PATH as
// DosPathList gives it, and SFPATH given as a host directory ("/srv/bbs/SF",
// with any blanks or case in its name) as the DOS form of that directory.
// Every other entry, and a directory no drive holds, stays as it is.
std::string DosEnvironmentEntry(std::string_view entry, const DriveMap& drives,
                                const std::string& host_cwd);

// Makes an absolute host path from a relative one, without touching the disk
// (".." and "." are folded).
std::string AbsoluteHostPath(std::string_view path, const std::string& host_cwd);

}  // namespace platform
