// The table of every switch the door looks up, and a reading of a command
// line against it: the words the door would not take as they are meant (a
// name it does not know, a flag given a value, a value switch without one,
// a value cut short by '-' or '/'). The queries themselves (switches.h) know
// nothing of the table: a switch the door does not know is simply not found.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/short_text.h"

namespace environment {

using runtime::ShortText;

enum class SwitchKind : std::uint8_t { kFlag, kText, kNumber };

struct KnownSwitch {
  std::string_view name;  // with its '/', in the case the door asks for it
  SwitchKind kind;
};

// Every switch the door asks about, except the level switches (/ and a
// number) and /SHHH, which counts only as the command tail's first word.
std::span<const KnownSwitch> KnownSwitches();

struct SwitchRemark {
  std::string word;    // as it stands on the command line
  std::string remark;  // what the door would make of it
  bool fault = true;   // false: worth knowing, but nothing is lost
  std::string meant;   // the known switch it is a slip of ("/sec"), or empty
};

// The remarks on a command line, in its order: what the node check shows
// and the journal warns of at the start. first_word is the first word of
// the DOS command tail, where /SHHH and the record layer's version word
// count.
std::vector<SwitchRemark> SwitchRemarks(const ShortText& line, std::string_view first_word);
// The journal's warnings of the working command line's remarks, one line
// each.
void JournalSwitchRemarks();

}  // namespace environment
