// Debian's DOSBox (0.74) running the tests' stand-in BBS for one node,
// headless: no window, no sound, no terminal. Its COM1 is DOSBox's modem
// backend listening on a TCP port chosen free at run time (DOSBox listens
// on every interface); the BBS tree is drive C:, the build's dos/ (the
// door's batch file and ONESEC.COM) is L: and dos/test/ (the stand-in BBS
// and DCD.COM) is T:. The autoexec runs `BBS node`, which records in
// C:\CARRIERn.LOG (tools/dos/test/bbs.bat).
//
// A boot takes about half a second, and the BBS answers a call within a
// second or two: tests share one boot where they can, and run in the
// normal build only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/emulated_bbs.h"
#include "tests/support/sim_harness.h"

namespace testing_support {

class DosBoxBbs : public EmulatedBbs {
 public:
  // Whether Debian's dosbox is installed (scripts/setup-deps.sh installs it).
  static bool Available();

  // Boots DOSBox on the BBS tree in bbs_dir (a directory of its own when
  // empty), with C:\NODEn and C:\DROPn.TPL (the drop file the BBS copies
  // for each call) made when missing, and waits until the BBS waits for
  // calls. Its modem listens on port, or on a free port when it is 0.
  // After the greeting back at the BBS it types C:\NEWSn.TXT to the
  // caller when there is one. config: DOSBox's configuration as a whole
  // (the guide's, say), with port in it, in place of the fixture's own.
  explicit DosBoxBbs(int node = 1, std::string bbs_dir = "", int port = 0, std::string config = "");

  ~DosBoxBbs() override;
  DosBoxBbs(const DosBoxBbs&) = delete;
  DosBoxBbs& operator=(const DosBoxBbs&) = delete;

  // Whether it booted and listens; failure() says why not, with DOSBox's log.
  bool ok() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }

  int node() const override { return node_; }
  int port() const override { return port_; }
  std::string node_dir() const override;
  std::vector<std::string> Record() const override;

  const std::string& bbs_dir() const { return bbs_dir_; }
  pid_t pid() const { return pid_; }
  // DOSBox's own messages (serial port, modem, shell redirections); it
  // writes them through a buffer, so most arrive only when it ends.
  std::string Log() const;

 private:
  bool Boot(int port);
  bool Listening() const;
  void Stop();

  int node_;
  std::string config_;
  TempDir own_;  // the configuration, HOME, the log, and the BBS tree when none was given
  std::string bbs_dir_;
  int port_ = -1;
  pid_t pid_ = -1;
  std::string failure_;
};

}  // namespace testing_support
