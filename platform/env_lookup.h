// One name looked up in a DOS environment (NAME=VALUE entries in their
// order) as DOS itself looks it up: the exact name, the first entry that
// has it. The door's own settings, DEBUG and the first look for SFPATH are
// found this way; a lookup that forgives case and blanks is session's
// EnvValue.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The value of the first entry NAME=...; nullopt when no entry has the
// name. An entry "NAME=" is set, with an empty value.
std::optional<std::string_view> LookUpEnv(const std::vector<std::string>& environment, std::string_view name);

}  // namespace platform
