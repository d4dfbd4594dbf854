// A call once its node is taken: the caller's connection, the node and its
// lock, the journal, and what every way of running a call does the same:
// the lines the caller may read from listara-call itself, the door started
// on the node, a call refused.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "call/call_journal.h"
#include "call/call_settings.h"
#include "platform/node_lock.h"

namespace call {

// The lines a caller may read from listara-call itself, before any door.
inline constexpr const char* kAllBusyLine = "All nodes are busy: please call again in a few minutes.\r\n";
inline constexpr const char* kOverLimitLine =
    "You are on as many nodes as one caller may be: please call again when a call has ended.\r\n";
// For a caller who has been reading the BBS or the door: on a line of its own.
inline constexpr char kNotAvailableAfterTextLine[] =
    "\r\nThis node is not available just now: please call again later.\r\n";
// The same line for a caller who has read nothing yet.
inline constexpr const char* kNotAvailableLine = kNotAvailableAfterTextLine + 2;
// A BBS in an emulator that does not answer, or that ends the call.
inline constexpr const char* kBbsNotAvailableLine = "The BBS is not available just now: please call again later.\r\n";
inline constexpr const char* kBbsEndedLine = "\r\nThe BBS has ended the call.\r\n";
// The BBS asked for the door, and it could not be run: the caller goes on at the BBS.
inline constexpr const char* kDoorNotAvailableLine = "\r\nThe door is not available just now.\r\n";

struct NodeCall {
  const Settings& s;
  CallJournal& journal;
  int connection;
  std::string address;  // the caller's, "" when not known
  int node = 0;
  platform::NodeLock lock;
  platform::NodeHolder holder;  // as recorded in the lock while listara-call itself holds it

  // The caller reads line and is hung up on; the journal says why. 1, the
  // exit status of a call that could not be answered.
  int Refuse(const std::string& why, const char* line = kNotAvailableLine);
  // The door on the node's directory and drop file, the connection its
  // COM1, the node's lock handed to it, its screen where SCREEN says; the
  // lock says the door holds the node now. more: settings of this call's
  // own for the door (NAME=value). -1 with why when it could not be run.
  pid_t StartNodeDoor(std::string* why, const std::vector<std::string>& more = {});
  // "127.0.0.1:40312", or "the caller" when the address is not known.
  std::string Who() const;
};

// The line, then the connection closed: what the caller's client sent
// meanwhile is read and dropped, so that the close does not reset the
// connection before the line has reached them.
void TellAndClose(int connection, const char* line);

// "1:05", minutes and seconds.
std::string DurationText(long long ms);

}  // namespace call
