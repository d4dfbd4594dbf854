// Runs the real door binary as a child process for end-to-end tests: stdin
// and stdout are pipes (the door reads key bytes and writes its console
// stream), the test waits for text and types keys as a caller would.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/other_user.h"

namespace testing_support {

struct DoorOptions {
  std::string binary;                 // defaults to the built listara
  std::vector<std::string> args;      // the words of the command tail
  std::vector<std::string> env;       // NAME=VALUE, added to a minimal environment
  std::string cwd;                    // the door's working directory
  std::vector<int> inherit_fds;       // descriptors the child keeps (fd:N lines)
  long file_size_limit = -1;          // bytes (RLIMIT_FSIZE), as a sysop's ulimit -f would set it
  // Run as this user (a test run by root), from a copy of the binary that
  // user can reach (other_user.h).
  std::optional<OtherUser> user;
  int stderr_fd = -1;                 // the door's stderr (default: the test's own)
  // No journal unless env names one (LISTARA_JOURNAL=...): the test's own
  // stderr stays quiet. False leaves the setting unset, as a sysop would.
  bool quiet_journal = true;
};

class DoorProcess {
 public:
  explicit DoorProcess(DoorOptions options);
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Reads the door's output until text has appeared after the last match;
  // false on a time-out or when the output ended first.
  bool WaitFor(std::string_view text, int timeout_ms = 20000);
  // Types these keys.
  void Send(std::string_view keys);
  // Closes stdin (no more keys).
  void CloseInput();
  // Waits for the door to end and gives its exit code (-1 on a time-out,
  // after which the door is killed; 128 + n for a signal).
  int Finish(int timeout_ms = 30000);
  void Signal(int signal_number);

  const std::string& Output() const { return output_; }
  // Peak resident memory of the finished door in kilobytes (0 before).
  long PeakKilobytes() const { return peak_kb_; }
  pid_t pid() const { return pid_; }

 private:
  bool ReadSome(int timeout_ms);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string output_;
  std::size_t matched_ = 0;
  bool ended_ = false;
  int status_ = 0;
  long peak_kb_ = 0;
};

std::string ListaraBinary();

}  // namespace testing_support
