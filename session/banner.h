// The door's title banner, in plain code page 437 (also the head of every
// list file) and in ANSI colour for callers who have it.
#pragma once

#include <vector>

#include "runtime/short_text.h"

namespace session {

// 13 rows of at most 69 characters.
const std::vector<runtime::ShortText>& PlainBanner();
// 14 lines of the same geometry with colour sequences.
const std::vector<runtime::ShortText>& AnsiBanner();

}  // namespace session
