/*
 * Scans NAME=VALUE entries in order and returns a view into the matching string, so the
 * environment must outlive the result unchanged.
 */
#include "platform/env_lookup.h"

namespace platform {

std::optional<std::string_view> LookUpEnv(const std::vector<std::string>& environment, std::string_view name) {
  for (const std::string& entry : environment)
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
      return std::string_view(entry).substr(name.size() + 1);
  return std::nullopt;
}

}  // namespace platform
