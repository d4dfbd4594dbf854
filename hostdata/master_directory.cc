/*
 * Finds the directory prefix for the host's data files and readies the QUERN layer at start-up.
 * MasterDirectory tries the exact variable, a looser match, then the current directory, moving on
 * only while the result is empty. VersionQuery puts the layer's settings back, undoing whatever
 * was set before it.
 */
#include "hostdata/master_directory.h"

#include <optional>
#include <string>
#include <string_view>

#include "hostdata/io_errors.h"
#include "hostdata/quern.h"
#include "platform/dos_files.h"
#include "platform/env_lookup.h"
#include "platform/machine.h"
#include "runtime/command_tail.h"
#include "runtime/console_io.h"

namespace hostdata {

const ShortText kScrambledVersionWord = std::string_view("\x3a\x61\x2a\x25", 4);
const ShortText kVersionKey = "k7x";

ShortText TrimSpaces(const ShortText& s) {
  std::string_view text = s.View();
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return ShortText(text);
}

ShortText XorText(const ShortText& data, const ShortText& key) {
  // An empty key would make the index below a division by zero.
  if (key.Empty()) return data;
  ShortText result = data;
  for (std::size_t j = 0; j < data.Length(); ++j)
    result[j] = static_cast<char>(data[j] ^ key[j % key.Length()]);
  return result;
}

ShortText MasterDirectory() {
  const std::vector<std::string>& environment = platform::M().Environment();
  ShortText s;
  if (std::optional<std::string_view> value = platform::LookUpEnv(environment, "SFPATH")) s = TrimSpaces(*value);
  if (s.Empty()) {
    // Names DOS would not match: lower case, blanks around the name.
    for (const std::string& entry : environment) {
      std::size_t eq = entry.find('=');
      ShortText name = eq == std::string::npos ? ShortText() : TrimUpper(std::string_view(entry).substr(0, eq));
      // The scan does not stop at a match, so the last matching entry wins, even when its value is
      // empty.
      if (name == "SFPATH") s = TrimUpper(std::string_view(entry).substr(eq + 1));
    }
  }
  // A failed open comes back as a negative size, so a missing or an empty program file leaves the
  // result empty.
  if (s.Empty() && FileSizeOf(kBbsProgramFile) > 0) s = platform::M().files().CurrentDirectory();
  s = TrimUpper(s);
  if (s.Length() > 3 && s.Last() != '\\') s.Append('\\');
  return s;
}

void VersionQuery() {
  ResetQuernSettings();
  ShortText parameter = runtime::ParamStr(1);
  if (parameter == XorText(kScrambledVersionWord, kVersionKey))
    runtime::WriteLn((ShortText("QUERN version ") + kQuernVersion).View());
}

}  // namespace hostdata
