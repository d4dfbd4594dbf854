// How the door reads the words of its command line: what ends a switch name
// or a value, what puts a value after a name, how quotes work and where a
// value stops. The switch queries (switches.h) and the remarks on a line
// (switch_table.h) read through this one scanner, so that a remark says
// what the door itself reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace environment {

// Blank, '-' and '/': they end a switch name and an unquoted value.
bool IsSwitchEnd(char c);
// ':' and '=': a value switch is its name, one of these, and the value.
bool IsValueIntroducer(char c);
// '"' and '\'': either opens and either closes a quoted stretch of a value.
bool IsQuote(char c);

struct ScannedValue {
  std::string text;     // without its quote marks
  std::size_t end = 0;  // the index just past the last character read
};
// The value that begins at index `at` (from 0) of line: empty when `at` is
// past the end or at one of the switch ends; otherwise everything up to the
// next switch end outside quotes, the quote marks dropped.
ScannedValue ScanValue(std::string_view line, std::size_t at);

// One word of the line read as a switch from index `at`: the '/' and '-'
// that open it, the name up to a switch end or a value introducer (what
// the queries match a name against), and the value after ':' or '='.
struct ScannedSwitch {
  std::size_t begin = 0;
  std::size_t leaders = 0;  // how many '/' and '-' open it
  std::string name;
  bool has_value = false;
  ScannedValue value;
  std::size_t end = 0;  // just past the name, or past the value when there is one
};
ScannedSwitch ScanSwitch(std::string_view line, std::size_t at);

}  // namespace environment
