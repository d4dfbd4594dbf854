// The BIOS type-ahead buffer and where its keys come from: a pipe or file
// on stdin (one byte, one key), a script (tests), or a terminal in raw mode
// (terminal_keyboard.h).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace platform {

class Keyboard : public Device {
 public:
  // The next key, left in the buffer.
  virtual std::optional<BiosKey> Peek() = 0;
  // The next key, taken out of the buffer.
  virtual std::optional<BiosKey> Take() = 0;
  // Discards the type-ahead: what was typed and not yet read.
  virtual void Flush() = 0;
  // True once no key can ever come again (end of a pipe, end of a script).
  virtual bool Exhausted() const { return false; }
  // Puts the host's terminal back as it was; called at every end.
  virtual void Restore() {}
};

// How often a keyboard on a host descriptor looks at it while the program
// is busy: no more often than a serial line does, once a millisecond (or
// once a tick of the host's coarse clock); the look after a wait on the
// descriptor comes at once, since the wait may have ended for a key. So a
// live keyboard costs a busy program no system call per register read.
class KeyboardLook {
 public:
  static constexpr std::uint64_t kIntervalNs = 1'000'000;
  // True when the descriptor is to be looked at now (and counts the look).
  bool Due();
  // A wait has the descriptor among those it waits on.
  void Arm() const { armed_ = true; }

 private:
  std::uint64_t last_ns_ = 0;
  mutable bool armed_ = true;  // the first look comes at once
};

// The scan code a PC keyboard gives with an ASCII character, so that keys
// from a pipe or a script look like typed ones (Enter 28, Esc 1, ...).
std::uint8_t ScanCodeForAscii(std::uint8_t ascii);

// Keys from a descriptor that is not a terminal: each byte is one key.
class StreamKeyboard : public Keyboard {
 public:
  explicit StreamKeyboard(int fd);
  std::optional<BiosKey> Peek() override;
  std::optional<BiosKey> Take() override;
  void Flush() override;
  bool Exhausted() const override { return at_end_ && buffer_.empty(); }
  void Poll() override;
  void AddWaitDescriptors(std::vector<pollfd>& fds) const override;
  void LookAgain() override { look_.Arm(); }

 private:
  void ReadWaiting();

  int fd_;
  bool at_end_ = false;
  std::deque<BiosKey> buffer_;
  KeyboardLook look_;
};

// Keys for the simulated machine, optionally released at a time on the
// machine's tick counter.
class ScriptedKeyboard : public Keyboard {
 public:
  explicit ScriptedKeyboard(Machine& machine) : machine_(machine) {}
  // Types these characters now (one key each; '\r' is Enter).
  void Type(std::string_view keys);
  void TypeKey(BiosKey key);
  // Types them once the tick counter reaches at_ms.
  void TypeAt(std::uint64_t at_ms, std::string_view keys);
  void TypeKeyAt(std::uint64_t at_ms, BiosKey key);
  // Extended key (character 0) with this scan code, e.g. 105 for Alt-F2.
  static BiosKey Extended(std::uint8_t scan) { return BiosKey{0, scan}; }

  std::optional<BiosKey> Peek() override;
  std::optional<BiosKey> Take() override;
  void Flush() override;
  bool Exhausted() const override { return buffer_.empty() && pending_.empty(); }
  void Poll() override;
  std::optional<std::uint32_t> NextDeadlineMs() const override;

  std::size_t flushes() const { return flushes_; }

 private:
  struct Pending {
    std::uint64_t at_ms;
    BiosKey key;
  };
  Machine& machine_;
  std::deque<BiosKey> buffer_;
  std::vector<Pending> pending_;  // kept in time order
  std::size_t flushes_ = 0;
};

}  // namespace platform
