/*
 * Reports the effective user, with "?" as the name when the uid has no entry.
 */
#include "platform/host_user.h"

#include <pwd.h>
#include <unistd.h>

namespace platform {

std::string HostUserText() {
  uid_t uid = ::geteuid();
  passwd* entry = ::getpwuid(uid);
  std::string name = entry && entry->pw_name ? entry->pw_name : "?";
  return name + " (uid " + std::to_string(uid) + ")";
}

}  // namespace platform
