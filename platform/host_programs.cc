/*
 * Turns a PATH value into host directories and searches them in order for a program that can be
 * run. The style of the value decides how it is split, DOS entries go through the drive map, and
 * the first match ends the search, so an earlier directory hides later copies.
 */
#include "platform/host_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a program counts, while S_ISREG turns away
  // directories, whose execute bit means something else.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    // Empty pieces are dropped: "/bin::/usr/bin" gives two parts, not three.
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string HostPathValue() {
  const char* path = std::getenv("PATH");
  return path ? path : "/usr/bin:/bin";
}

std::vector<std::string> HostPathDirectories(std::string_view value, const DriveMap& drives,
                                             const std::string& host_cwd) {
  // The same test as the DOS view of PATH: no ';' and no '\', and it starts
  // with '/' (or holds ":/").
  bool host_style = value.find(';') == std::string_view::npos && value.find('\\') == std::string_view::npos &&
                    (value.empty() || value[0] == '/' || value.find(":/") != std::string_view::npos);
  if (host_style) return Split(value, ':');
  std::vector<std::string> dirs;
  for (const std::string& entry : Split(value, ';')) {
    HostPath host = drives.ToHost(entry, host_cwd);
    // An entry that does not resolve is passed over and the search goes on.
    if (!host.drive_invalid && !host.directory_missing) dirs.push_back(host.path);
  }
  return dirs;
}

std::string FindHostProgram(std::string_view name, std::string_view path_value, const DriveMap& drives,
                            const std::string& host_cwd) {
  for (const std::string& dir : HostPathDirectories(path_value, drives, host_cwd)) {
    // The root directory gives "/zip", not "//zip".
    std::string candidate = dir + (dir.back() == '/' ? "" : "/") + std::string(name);
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

}  // namespace platform
