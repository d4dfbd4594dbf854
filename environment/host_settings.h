// The three settings that only the BBS's binary settings files hold: the
// system directory and the numbered-listing directory from the first
// record of SFNODE.DAT, and the all-areas level from the first record of
// SFSYSTEM.DAT. Read only, shared with the running BBS, retried when held.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/short_text.h"

namespace environment {

using runtime::ShortText;

struct NodeRecord {
  // At most 28 as stored; ends with a backslash once loaded, which may
  // make it 29.
  ShortText NodeSystemDir;
  ShortText ListingDir;     // at most 208
};

struct SystemRecord {
  std::uint16_t AllAreasLevel = 0;
};

// The two files, in the BBS directory (the node file) and in the system
// directory the node file names; each open is retried this long while
// the BBS holds the file.
inline constexpr const char* kNodeFileName = "SFNODE.DAT";
inline constexpr const char* kSystemFileName = "SFSYSTEM.DAT";
inline constexpr std::int16_t kSettingsRetryLimitS = 10;

NodeRecord& Node();
SystemRecord& System();
// True once both records have been read; never cleared.
bool SettingsLoaded();

// Returns when both files can be opened; otherwise the installation report,
// a wait for Enter and the end of the program.
void CheckHostFiles(const ShortText& dir);
// Reads both first records; on failure returns quietly, not loaded.
void LoadHostSettings(const ShortText& dir);

// One look at the two files as CheckHostFiles and LoadHostSettings would
// take them, without their retries, waits and reports: each file opened
// once with the operation's sharing kind, its first record read once and
// closed again. Nothing is loaded.
struct SettingsFileLook {
  ShortText path;          // the DOS path, built as the operation builds it
  bool tried = false;      // false: an earlier step failed, so it was not opened
  bool opened = false;
  std::uint16_t code = 0;  // the open's, read's or close's error; 0: usable
  std::string host_said;   // what the host said behind code (host_failure.h), or empty
};
struct HostSettingsLook {
  SettingsFileLook check_node, check_system;  // as the installation check names them
  SettingsFileLook load_node, load_system;    // as the reader names them
  NodeRecord node;      // as the reader keeps it (NodeSystemDir ends with '\')
  SystemRecord system;
  bool loaded = false;  // the reader would load both
};
HostSettingsLook LookAtHostSettings(const ShortText& dir);

// Back to not loaded (start of a run).
void ResetHostSettings();

}  // namespace environment
