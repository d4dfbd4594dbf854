// The three settings that only the BBS's binary settings files hold: the
// system directory and the numbered-listing directory from the first
// record of SFNODE.DAT, and the all-areas level from the first record of
// SFSYSTEM.DAT. Read only, shared with the running BBS, retried when held.
#pragma once

#include <cstdint>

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

NodeRecord& Node();
SystemRecord& System();
// True once both records have been read; never cleared.
bool SettingsLoaded();

// Returns when both files can be opened; otherwise the installation report,
// a wait for Enter and the end of the program.
void CheckHostFiles(const ShortText& dir);
// Reads both first records; on failure returns quietly, not loaded.
void LoadHostSettings(const ShortText& dir);

// Back to not loaded (start of a run).
void ResetHostSettings();

}  // namespace environment
