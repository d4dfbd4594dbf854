// The DOS command tail and the run time's view of it as parameters.
// On Linux the tail is one blank followed by the program's arguments joined
// with single blanks, cut at 127 characters, as DOS would have handed it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/short_text.h"

namespace runtime {

inline constexpr std::size_t kMaxCommandTail = 127;

std::string CommandTailFromArgs(const std::vector<std::string>& words);

void SetCommandTail(std::string_view tail);
ShortText CommandTail();

// Blank-separated words of the tail, counted from 1; ParamStr of a number
// past the last gives the empty text.
int ParamCount();
ShortText ParamStr(int index);

}  // namespace runtime
