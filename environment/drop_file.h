// The drop-file loader: the last start-up step before the session. Chooses
// the drop file (the newest of the host's four, or /DAT), reads its 32
// lines into DoorInfo, reports lines that are not what they should be, and
// in the local test mode first writes a made-up one.
#pragma once

#include <functional>
#include <vector>

#include "environment/door_info.h"

namespace environment {

// Start-up step: fills Door() and DropFileName(), or ends the program.
void LoadDropFile();

// The drop file the local test mode makes, in the current directory.
inline constexpr const char* kLocalDropFile = "SFDOORS.DAT";

// The loader's steps, for a look at the drop file without its messages.
// LQ=QUA and /L: the local test mode, which writes its own drop file first.
bool LocalTestMode();
// The 32 lines the local test mode writes, in order.
std::vector<ShortText> LocalDropLines();
// The file the loader reads: /DAT's value, or the newest of the host's four.
ShortText ChooseDropFile();
// Where the lines come from.
class DropLines {
 public:
  virtual ~DropLines() = default;
  virtual ShortText Next() = 0;  // empty past the end
  virtual bool AtEnd() = 0;
};
// Told the label and the text of each number line that is not a number
// (the field is 0).
using DropProblem = std::function<void(const char* label, const ShortText& line)>;
// The 32 lines into d, each by the rule for its kind.
void ReadDropFile(DropLines& lines, DoorInfo& d, const DropProblem& problem);

}  // namespace environment
