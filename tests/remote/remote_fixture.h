// End-to-end support for remote sessions of the real door: a demo BBS with a
// drop file naming COM1, and the line behind COM1 with the test holding
// both of its far ends. The caller's end is what a modem's caller or a
// telnet bridge would hold; the BBS's end is the door's side of the line as
// the BBS keeps it open while the door runs, so that a line the door leaves
// up can be seen to stay up after it ends.
//
//   pty     LISTARA_COM1 is the slave's path; the caller holds the master,
//           the BBS an open descriptor of the slave.
//   socket  LISTARA_COM1=fd:N, one end of a socketpair that the door
//           inherits; the caller holds the other end, the BBS keeps N.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "session/banner.h"
#include "tests/support/door_process.h"
#include "tests/support/line_end.h"
#include "tests/support/sim_harness.h"
#include "tools/bbs_writer.h"

namespace remote_testing {

enum class LineKind { kPty, kSocket };

inline const char* KindName(LineKind kind) { return kind == LineKind::kPty ? "Pty" : "Socket"; }

// A bound on how soon the real door does something, given in milliseconds
// for the door as it is shipped. The sanitizers' build (unoptimised, every
// access checked) gets three times as long, so that a loaded machine
// running many such doors at once does not fail it.
inline constexpr long long SoonMs(long long ms) {
#if defined(__SANITIZE_ADDRESS__)
  return ms * 3;
#else
  return ms;
#endif
}

using testing_support::NowMs;

class CallerLine {
 public:
  explicit CallerLine(LineKind kind) : kind_(kind) {
    if (kind == LineKind::kPty) {
      caller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (caller_ < 0 || ::grantpt(caller_) != 0 || ::unlockpt(caller_) != 0) return;
      spec_ = ::ptsname(caller_);
      bbs_ = ::open(spec_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } else {
      int sv[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
      caller_ = sv[0];
      bbs_ = sv[1];
      spec_ = "fd:" + std::to_string(bbs_);
      inherit_ = {bbs_};
    }
  }
  ~CallerLine() {
    HangUpCaller();
    LetGo();
  }
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  bool ok() const { return caller_ >= 0 && bbs_ >= 0; }
  // The caller's own descriptor, for a test that puts a receiver on it.
  int caller_fd() const { return caller_; }
  LineKind kind() const { return kind_; }
  // The value of LISTARA_COM1, and the descriptors the door must inherit.
  const std::string& spec() const { return spec_; }
  const std::vector<int>& inherit() const { return inherit_; }

  // A socket line whose door side holds only a few bytes that the caller
  // has not read, as a slow modem would: the door's output stalls as soon
  // as the caller stops reading.
  bool NarrowDoorSide() const {
    int bytes = 1;  // the kernel's minimum: a handful of one-byte sends
    return kind_ == LineKind::kSocket && ::setsockopt(bbs_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
  }

  void Write(std::string_view bytes) const {
    ASSERT_EQ(::write(caller_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // A key as a caller types it: after the prompt has fully arrived, a short
  // moment later (a prompt may discard type-ahead right after it is shown).
  void Press(std::string_view keys) const {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Write(keys);
  }

  // Everything that arrives until text has (true), or until the time is up
  // or the line is gone (false). got collects the bytes.
  bool ReadUntil(std::string_view text, std::string& got, int timeout_ms = 10000) {
    long long end = NowMs() + timeout_ms;
    while (got.find(text) == std::string::npos) {
      if (NowMs() >= end || !ReadSome(got, static_cast<int>(end - NowMs()))) return got.find(text) != std::string::npos;
    }
    return true;
  }
  // Whatever arrives within ms.
  std::string ReadFor(int ms) {
    std::string got;
    long long end = NowMs() + ms;
    while (NowMs() < end && ReadSome(got, static_cast<int>(end - NowMs()))) {
    }
    return got;
  }
  // True once the door's side is gone: end of file, or EIO from the pty.
  bool SeesHangUp(int timeout_ms) {
    std::string ignored;
    long long end = NowMs() + timeout_ms;
    while (NowMs() < end) {
      if (!ReadSome(ignored, static_cast<int>(end - NowMs())) && gone_) return true;
    }
    return gone_;
  }
  // When it was seen, on the steady clock.
  long long gone_at_ms() const { return gone_at_ms_; }

  // The caller drops the call.
  void HangUpCaller() {
    if (caller_ >= 0) ::close(caller_);
    caller_ = -1;
  }
  // The BBS stops holding the door's end: from now on the line goes when
  // the door lets it go.
  void LetGo() {
    if (bbs_ >= 0) ::close(bbs_);
    bbs_ = -1;
  }
  // After the door ended: bytes from the caller still reach the BBS.
  bool CarriesToTheBbs() {
    if (bbs_ < 0 || caller_ < 0) return false;
    Write("back\n");
    std::string got;
    long long end = NowMs() + 2000;
    while (got.find("back") == std::string::npos && NowMs() < end) {
      pollfd p{bbs_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char chunk[256];
      ssize_t n = ::read(bbs_, chunk, sizeof chunk);
      if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
    }
    return got.find("back") != std::string::npos;
  }

 private:
  // One read; false when nothing came in the time, or the line is gone.
  bool ReadSome(std::string& got, int timeout_ms) {
    if (caller_ < 0 || gone_) return false;
    testing_support::ReadResult read = testing_support::ReadOnce(caller_, got, timeout_ms);
    if (read == testing_support::ReadResult::kEnded) {
      gone_ = true;
      gone_at_ms_ = NowMs();
    }
    return read == testing_support::ReadResult::kSome;
  }

  LineKind kind_;
  int caller_ = -1;
  int bbs_ = -1;
  std::string spec_;
  std::vector<int> inherit_;
  bool gone_ = false;
  long long gone_at_ms_ = 0;
};

// What a remote caller is sent: the welcome, the banner screen, the menu
// and the information text.
inline const std::string kWelcome =
    "\r\nListara - Download List of Available Files - Version 3.2\r\n"
    "Written by Ned Varrick of The Corvane BBS\r\n"
    "Now using QUERN Routines! The FASTEST Spitfire Routines Around!\r\n";
inline const std::string kPressAnyKey = "Press any key to continue...";
inline const std::string kAnyKeyErased = "\r" + std::string(28, ' ') + "\r";
inline const std::string kMenu =
    "\r\n<<<<<<<<<<< Listara Main Menu >>>>>>>>>>>>>\r\n\r\n"
    "   <1>  .... Download Entire File List\r\n"
    "   <2>  ... Download List of New Files\r\n\r\n"
    "   <?>  ...... General Info on Listara\r\n"
    "   <Q>  ....... Quit and return to BBS\r\n"
    "\r\nENTER CHOICE [1 2 ? Q]? ";
inline const std::string kInfo =
    "?\r\n\r\n"
    "\r\n\r\nListara will make a file containing a\r\n"
    "        list of all files on the BBS.\r\n\r\n"
    "        This list will contain all files\r\n"
    "        that you are authorized to download."
    "\r\n\r\n"
    "        After building this list, you will be able \r\n"
    "        to download the list so you may view it\r\n"
    "        at your leisure...\r\n"
    "\r\n\r\n" +
    kPressAnyKey;

inline std::string BannerScreen() {
  std::string text = "\r\n";
  for (const runtime::ShortText& line : session::AnsiBanner()) text += std::string(line.View()) + "\r\n";
  return text + "\r\n" + kPressAnyKey;
}

inline std::int32_t SecondsOfDayNow() {
  std::time_t now = std::time(nullptr);
  std::tm local;
  ::localtime_r(&now, &local);
  return (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
}

// The demo BBS with a caller on COM1 at 19200, DTE not locked.
struct RemoteBbs {
  explicit RemoteBbs(bbsfiles::DropSpec drop = Caller()) : bbs(bbsfiles::WriteDemoBbs(dir.path())) {
    drop.system_path = "C:\\SF\\";
    bbsfiles::WriteHostFile(bbs.door_dir + "/SFDOORS.DAT", bbsfiles::DropFile(drop));
  }
  static bbsfiles::DropSpec Caller() {
    bbsfiles::DropSpec drop;
    drop.port = 1;
    drop.baud_rate = 19200;
    drop.max_baud = 19200;
    drop.dte_lock = false;
    drop.time_on = SecondsOfDayNow();
    drop.this_time = 60;
    return drop;
  }
  testing_support::DoorOptions Door(const CallerLine& line) const { return Door(line.spec(), line.inherit()); }
  // The door with this LISTARA_COM1, inheriting these descriptors.
  testing_support::DoorOptions Door(const std::string& com1, std::vector<int> inherit) const {
    testing_support::DoorOptions options;
    options.args = {"/LOG=C:\\SF\\CALLERS.LOG"};
    options.env = {"LISTARA_DRIVE_C=" + dir.path(), "LISTARA_COM1=" + com1};
    options.cwd = bbs.door_dir;
    options.inherit_fds = std::move(inherit);
    return options;
  }
  bool ListFileThere() const { return dir.Exists("DOOR/LISTAR1.TXT"); }

  testing_support::TempDir dir;
  bbsfiles::DemoBbs bbs;
};

}  // namespace remote_testing
