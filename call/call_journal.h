// listara-call's journal: the door's format, one line per event of a call,
// with listara-call's own process and the node:
//
//   2025-03-09 14:02:11 listara-call[4242] node 2 call: caller "Guest" ...
//
// The events: call (the node taken, the caller, the door's process), end
// (how the door ended, the node free again), busy (every node in use, or
// the caller's address on too many), failure (why a call could not be
// answered), stop (a signal), warning. It goes where the door's goes: the
// file LISTARA_JOURNAL names (set in the settings or in listara-call's
// environment; empty: nowhere), else standard error, unless that is the
// caller's connection (inetd gives the connection on every descriptor).
// A line that cannot be written is dropped; a call never waits for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace call {

class CallJournal {
 public:
  // door_environment: the settings' LISTARA_* lines; connection: the
  // caller's descriptor (-1: none), which stderr must not be.
  CallJournal(const std::vector<std::string>& door_environment, int connection);
  ~CallJournal();
  CallJournal(const CallJournal&) = delete;
  CallJournal& operator=(const CallJournal&) = delete;

  // node 0: none yet ("node -").
  void Line(int node, std::string_view event, const std::string& text);
  // Whether the door may have our standard error for its own journal.
  bool StderrFree() const { return stderr_free_; }

 private:
  int fd_ = -1;           // a file of ours, or a description of stderr of our own
  bool to_stderr_ = false;
  bool stderr_free_ = false;
};

// For --check: where the journal of a call goes, in words (the file, or
// what stands in for it); false with the reason in *wrong when its lines
// would go nowhere, or somewhere other than the door's.
bool LookAtJournal(const std::vector<std::string>& door_environment, std::string& where, std::string& wrong);

// The value of NAME in NAME=value lines (the last), or in the process
// environment when they do not set it; nullptr when neither does.
const char* SettingValue(const std::vector<std::string>& lines, std::string_view name);

}  // namespace call
