// The guest's drop file: until listara-call can read a BBS's user base,
// every caller of a pool node is a guest, described by the sysop's template
// (name, level, minutes, ANSI, connect rate) and otherwise as the demo
// BBS's drop file has it. Written for each call with the logon time now,
// the node taken and COM1 as the line; removed when the call ends.
#pragma once

#include <cstdint>
#include <string>

#include "call/call_settings.h"

namespace call {

inline constexpr const char* kGuestDropName = "SFDOORS.DAT";

// The drop file's bytes for a call on node at seconds_of_day (local time).
std::string GuestDropFile(const GuestTemplate& guest, int node, std::int32_t seconds_of_day);

// Writes it into dir (which must be there); false with errno set when it
// could not be written whole.
bool WriteGuestDrop(const std::string& dir, const std::string& bytes);
// Removes it; a file already gone is no failure.
bool RemoveGuestDrop(const std::string& dir);

}  // namespace call
