// What the host said behind a DOS code. Where a platform call turns a
// failed host call into a DOS code, it also notes the name it was given,
// the host path that name resolved to and the host's own reason (errno, or
// a few words where the host has none), so that a message for the sysop can
// say more than "(5) Access denied". Nothing here changes a DOS code or a
// text the door shows.
//
// The notes are a short history, newest first: a DOS code is often made
// after a second attempt failed differently (an append that falls back to a
// create), and the note worth showing is the one that gave the code.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct HostFailure {
  std::uint16_t dos_code = 0;  // the code the call gave; 0 where none did
  std::string name;            // what was asked for: a DOS path, a setting
  std::string host_path;       // what it resolved to ("" when nothing did)
  int error = 0;               // errno; 0 when reason says it all
  std::string reason;          // words of ours, after strerror when both
};

void NoteHostFailure(HostFailure failure);
// The newest note; with a code, the newest that gave that code. nullptr
// when there is none.
const HostFailure* LastHostFailure();
const HostFailure* LastHostFailure(std::uint16_t dos_code);
// A new run starts with no notes.
void ForgetHostFailures();

// For a host path that is not there: why its directory is not, from the
// first directory on its way that is missing ("there is no directory
// /srv/bbs", what a wrong drive mapping looks like) or is a file
// ("/srv/bbs/SF is not a directory"). Empty when its own directory is
// there. A note with ENOENT or ENOTDIR and no reason of its own gets this.
std::string MissingDirectoryReason(const std::string& host_path);

// The host's words: strerror(error), then the reason.
// "No such file or directory (there is no directory /srv/bbs)"
std::string HostReason(const HostFailure& failure);
// The name, the host path and the reason in one line:
// "C:\SF\SFNODE.DAT (/srv/bbs/SF/SFNODE.DAT): No such file or directory"
std::string DescribeHostFailure(const HostFailure& failure);

}  // namespace platform
