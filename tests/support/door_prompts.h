// The door's prompts as a caller meets them, for the tests that wait for
// each before they answer it.
#pragma once

namespace door_prompts {

inline constexpr char kAnyKey[] = "Press any key to continue...";
inline constexpr char kMenu[] = "ENTER CHOICE [1 2 ? Q]? ";
inline constexpr char kZip[] = "Should I PKZIP the file? [Y/n] ";
inline constexpr char kProtocols[] = "ENTER CHOICE  [X Y B Z Q] ";

}  // namespace door_prompts
