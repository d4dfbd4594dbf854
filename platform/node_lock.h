// A node's lock: whoever holds it owns the node's directory, so that two
// sessions never share one. It is the kernel's open-file-description lock
// on the file LISTARA.LCK in the node's directory, so it goes when its
// holder ends, however it ends (kill -9 included), and a process it is
// handed to across fork and exec shares it: listara-call takes a node's
// lock, gets the node ready and passes the very same lock to the door it
// runs (LISTARA_NODE_LOCK=fd:N), so the node is never free in between.
//
// The file also says who holds the lock (pid, node, caller, address, since),
// written by whoever took it. That is only ever read while the lock is
// held; a file left by a holder that is gone says nothing, because the
// kernel's lock, not the file, says whether the node is in use. The file is
// never removed: a holder and a newcomer must always lock the same file.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/host_failure.h"

namespace platform {

inline constexpr std::string_view kNodeLockName = "LISTARA.LCK";
// The lock a door is handed, as an inherited descriptor: "fd:N".
inline constexpr std::string_view kNodeLockSetting = "LISTARA_NODE_LOCK";

struct NodeHolder {
  long pid = 0;              // the process that runs the session
  int node = 0;              // 0: not known (yet)
  std::string program;       // "listara-call", "listara"
  std::string caller;        // the caller's name, in code page 437 as a drop file has it
  std::string address;       // the caller's IP and port; empty for a line that is no socket
  std::time_t since = 0;     // when the node was taken
};

enum class NodeLockState : std::uint8_t {
  kFree,      // nobody holds it (or the file is not there yet)
  kHeld,      // another open file description holds it
  kUnusable,  // the lock file cannot be opened or made: why says why
};

struct NodeLockLook {
  NodeLockState state = NodeLockState::kFree;
  NodeHolder holder;  // kHeld: as the holder wrote it; empty for the moment after it took the lock
  HostFailure why;    // kUnusable
};

class NodeLock {
 public:
  NodeLock() = default;
  ~NodeLock();
  NodeLock(NodeLock&& other) noexcept;
  NodeLock& operator=(NodeLock&& other) noexcept;
  NodeLock(const NodeLock&) = delete;
  NodeLock& operator=(const NodeLock&) = delete;

  // The lock of the node in dir, without waiting; not held() when another
  // holds it or the file cannot be used, and then look says why. A lock
  // file this makes belongs to the directory's owner, so that a first try
  // as root does not lock the node's own user out.
  static NodeLock TryTake(const std::string& dir, NodeLockLook* look = nullptr);
  // The lock of dir handed over as descriptor fd (taken already by the
  // process that started us). Not held() when fd is no open description of
  // dir's lock file, or when it is not the one that holds the lock.
  static NodeLock TakeOver(int fd, const std::string& dir);

  bool held() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Says who holds it, in the lock file.
  bool Record(const NodeHolder& holder);
  // Lets it go now (it also goes with the last descriptor of its file
  // description, whatever process holds that).
  void Release();
  // The descriptor stays open across exec (for the door), or not.
  bool KeepAcrossExec(bool keep);

 private:
  explicit NodeLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Whether the node in dir is in use and by whom, without taking the lock
// or making its file.
NodeLockLook LookAtNodeLock(const std::string& dir);
// The same, and for a node nobody holds, whether a session could take it
// now, asked without opening or making the file: the file there to read
// and write, or else dir to make it in (kUnusable, with why, when not).
// first: the file is not there yet, so the first session makes it.
NodeLockLook LookAtNodeLockForSession(const std::string& dir, bool& first);

std::string NodeLockPath(const std::string& dir);

// "process 4242 (listara-call, caller "Guest" from 127.0.0.1:40312, since
// 2025-03-09 14:02:11)": what is known of the holder, in one line (the
// node is the reader's to name).
std::string DescribeNodeHolder(const NodeHolder& holder);

// The holder's lines as the lock file keeps them, and back; for the tests
// of both sides.
std::string NodeHolderText(const NodeHolder& holder);
NodeHolder ParseNodeHolder(std::string_view text);

}  // namespace platform
