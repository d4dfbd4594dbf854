/*
 * Reads one switch word in a single pass from left to right: ScanSwitch takes the leaders and the
 * name, then ScanValue goes on behind the ':' or '=', and its end becomes the word's end.
 */
#include "environment/switch_scanner.h"

namespace environment {

bool IsSwitchEnd(char c) { return c == ' ' || c == '-' || c == '/'; }
bool IsValueIntroducer(char c) { return c == ':' || c == '='; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

ScannedValue ScanValue(std::string_view line, std::size_t at) {
  ScannedValue value;
  value.end = at;
  if (at >= line.size() || IsSwitchEnd(line[at])) return value;
  bool quoted = false;
  std::size_t i = at;
  while (i < line.size()) {
    char c = line[i++];
    if (IsQuote(c))
      quoted = !quoted;
    else
      value.text += c;
    // Looks one character ahead, after the quote state has changed, so a closing mark is consumed
    // before the blank behind it ends the value. An unclosed quote runs to the end of the line.
    if (!quoted && i < line.size() && IsSwitchEnd(line[i])) break;
  }
  value.end = i;
  return value;
}

ScannedSwitch ScanSwitch(std::string_view line, std::size_t at) {
  ScannedSwitch read;
  read.begin = at;
  std::size_t i = at;
  while (i < line.size() && (line[i] == '/' || line[i] == '-')) {
    ++i;
    ++read.leaders;
  }
  std::size_t name_start = i;
  while (i < line.size() && !IsSwitchEnd(line[i]) && !IsValueIntroducer(line[i])) ++i;
  read.name = std::string(line.substr(name_start, i - name_start));
  if (i < line.size() && IsValueIntroducer(line[i])) {
    read.has_value = true;
    // With "/LOG=" last on the line, i + 1 equals line.size(), which ScanValue takes as an empty
    // value.
    read.value = ScanValue(line, i + 1);
    i = read.value.end;
  }
  read.end = i;
  return read;
}

}  // namespace environment
