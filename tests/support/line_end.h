// The caller's end of a line as a test holds it: a socket, or the master
// of a pty a client runs on. The test waits for each text in turn, as a
// caller reads a screen, types keys, and sees when the far side has gone.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace testing_support {

// Milliseconds on the steady clock.
inline long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

enum class ReadResult {
  kNothing,  // nothing came in the time (or the wait was interrupted)
  kSome,     // bytes came, or the read was interrupted: read again
  kEnded,    // end of file, a reset, or a pty master's EIO once its other side has closed
};

// A connection to a TCP port on the loopback, tried until something
// listens there; -1 when nothing did in the time.
int ConnectTcp(int port, int timeout_ms = 5000);

// One wait of up to timeout_ms for fd and one read of what came, appended
// to got.
ReadResult ReadOnce(int fd, std::string& got, int timeout_ms);

// Owns the descriptor; everything read from it is kept, with the place the
// last awaited text ended.
class LineEnd {
 public:
  explicit LineEnd(int fd = -1) : fd_(fd) {}
  ~LineEnd() { Close(); }
  LineEnd(const LineEnd&) = delete;
  LineEnd& operator=(const LineEnd&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Everything seen on the line so far.
  const std::string& seen() const { return seen_; }

  // Reads until text has arrived after the previous match; false when the
  // time is up or the far side is gone first.
  bool ReadUntil(std::string_view text, int timeout_ms = 15000);
  // A key as a caller types it, a moment after the prompt has arrived (a
  // prompt may discard what was typed ahead).
  void Press(std::string_view keys);
  // Keys at once.
  void Type(std::string_view keys);
  // True once the far side has gone.
  bool SeesHangUp(int timeout_ms);
  void Close();

 protected:
  // For an end that exists only once the constructor has made it.
  void Attach(int fd) { fd_ = fd; }
  // One read; false when nothing came in the time, or the far side is gone.
  bool ReadSome(int timeout_ms);
  // The next ReadUntil looks only at what comes after all seen so far.
  void SkipSeen() { matched_ = seen_.size(); }

 private:
  int fd_ = -1;
  std::string seen_;
  std::size_t matched_ = 0;
  bool gone_ = false;
};

}  // namespace testing_support
