/*
 * Gives tests run by root a user to become and a program path for that user. UnprivilegedUser and
 * ReachableCopy look at the effective uid first, so without root there is no user and no copy. The
 * copies share one scratch directory, kept until the process exits.
 */
#include "tests/support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "tests/support/sim_harness.h"

namespace testing_support {

std::optional<OtherUser> UnprivilegedUser() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  return OtherUser{nobody->pw_uid, nobody->pw_gid};
}

std::string ReachableCopy(const std::string& program) {
  if (::geteuid() != 0) return program;
  static std::unique_ptr<TempDir> staged;
  static std::map<std::string, std::string> copies;
  // A program asked for again gets its first copy, even if the original has changed since.
  if (auto found = copies.find(program); found != copies.end()) return found->second;
  if (!staged) {
    staged = std::make_unique<TempDir>();
    ::chmod(staged->path().c_str(), 0755);
  }
  // A directory of its own for each, so that two programs of one name do
  // not meet.
  std::string dir = staged->Join(std::to_string(copies.size()));
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  std::string copy = dir + "/" + std::filesystem::path(program).filename().string();
  std::filesystem::copy(program, copy, std::filesystem::copy_options::recursive);
  ::chmod(copy.c_str(), 0755);
  if (std::filesystem::is_directory(copy))
    for (const auto& entry : std::filesystem::recursive_directory_iterator(copy)) ::chmod(entry.path().c_str(), 0755);
  return copies[program] = copy;
}

bool BecomeUser(const OtherUser& user) {
  // setuid comes last because it gives up the root rights that setgroups and setgid need.
  return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

}  // namespace testing_support
