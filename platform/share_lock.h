// DOS SHARE on Linux: every open made through the DOS file services records
// its access and its deny mode on the host file, where every other open
// (in this process or another) can see them.
//
// The record is a set of open-file-description byte-range locks on four
// reserved bytes far beyond any data a file can hold: "someone reads",
// "someone writes", "someone denies reading", "someone denies writing".
// Each open holds a shared lock on the bytes that describe it, so the locks
// go away with the last descriptor of that open, however the process ends.
// A new open is let in when nobody denies what it wants to do and nobody
// does what it wants to deny (DOS SHARE's rule); the check and the claim
// happen under a whole-file flock() so two opens cannot pass each other.
// That flock is waited for a few milliseconds at most: another program that
// keeps one on the file (a backup tool, a script's flock) makes the open a
// sharing conflict, which the door's callers retry as they retry any other.
//
// Compatibility mode counts as deny-none with its access: on this host
// nothing else speaks of compatibility mode, and the door's own compatibility
// opens (logs, list files) must meet other nodes' readers and appenders
// without refusing them.
#pragma once

#include <cstdint>

namespace platform {

struct ShareClaim {
  bool read = false;
  bool write = false;
  bool deny_read = false;
  bool deny_write = false;
};

// The claim of a DOS open mode (access bits 0-2, sharing bits 4-6); false
// for an access or sharing field DOS does not know (DOS code 12).
bool ClaimForMode(std::uint8_t mode, ShareClaim& claim);

// Records the claim on fd, an open descriptor of the file with read access.
// True when it was let in; false on a conflict with another open or with
// a flock held elsewhere (DOS code 5), with nothing left held. Never blocks
// for longer than a few milliseconds. A file system without byte-range locks lets
// every open in, unrecorded.
bool TakeShare(int fd, const ShareClaim& claim);

// True when some other open of the file holds any claim.
bool ShareHeldElsewhere(int fd);

}  // namespace platform
