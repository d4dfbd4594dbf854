/*
 * Finds open descriptors in two ways: from this process's own /proc/self/fd, where the
 * close-on-exec flag decides what a program it runs would inherit, and from the text of an ls -l
 * listing of such a directory.
 */
#include "tests/support/descriptors.h"

#include <dirent.h>
#include <fcntl.h>

#include <cstdlib>
#include <sstream>

namespace testing_support {

std::map<int, bool> OwnDescriptors() {
  std::map<int, bool> open;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return open;
  int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    // opendir's own descriptor shows up in the listing but is closed below.
    if (fd == own) continue;
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) open[fd] = (flags & FD_CLOEXEC) == 0;
  }
  ::closedir(dir);
  return open;
}

std::set<int> DescriptorsPassedOn() {
  std::set<int> passed;
  for (const auto& [fd, inherited] : OwnDescriptors())
    if (inherited) passed.insert(fd);
  return passed;
}

std::set<int> ListedDescriptors(const std::string& ls_output) {
  std::set<int> listed;
  std::istringstream lines(ls_output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    std::string target = line.substr(arrow + 4);
    if (target.rfind("/proc/", 0) == 0 && target.size() > 3 && target.compare(target.size() - 3, 3, "/fd") == 0)
      continue;  // the directory ls is listing
    // Searching back from the character before the arrow finds the space ahead of the number:
    // "10:00 3 -> /dev/null" gives 3.
    std::size_t start = line.rfind(' ', arrow - 1);
    listed.insert(std::atoi(line.c_str() + start + 1));
  }
  return listed;
}

}  // namespace testing_support
