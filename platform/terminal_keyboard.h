// The local keyboard when stdin is a terminal: the terminal in raw mode,
// its key sequences decoded (libtermkey) into the BIOS keys a PC keyboard
// gives: function, cursor and Alt keys as character 0 with their scan code
// (Alt-F2 is scan code 105), everything else as its character in code page
// 437 with the key's scan code.
#pragma once

#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

struct TermKey;

namespace platform {

// Bytes from a terminal in, BIOS keys out. A lone ESC may begin a longer
// sequence: it is held until the rest comes or kEscapeWaitMs pass.
//
// CSI sequences are gathered here before libtermkey sees them, and one with
// an intermediate byte (20h-2Fh) or a private marker (3Ch-3Fh) is dropped
// whole: no key is sent that way, and libtermkey 0.22 reads out of bounds
// on some of them (ESC [ 1 " H) and hands back keys it never filled in on
// others (ESC [ ? H).
class TerminalKeyDecoder {
 public:
  static constexpr std::uint32_t kEscapeWaitMs = 50;

  TerminalKeyDecoder();
  ~TerminalKeyDecoder();
  TerminalKeyDecoder(const TerminalKeyDecoder&) = delete;
  TerminalKeyDecoder& operator=(const TerminalKeyDecoder&) = delete;

  // Takes in bytes and decodes what it can; keys that have no BIOS form
  // (mouse reports, unknown sequences) are dropped.
  void Push(std::string_view bytes, std::uint64_t now_ms);
  // Lets a held ESC go as the Esc key once its wait is over.
  void Tick(std::uint64_t now_ms);
  // Milliseconds until a held ESC is taken alone; nullopt when none is held.
  std::optional<std::uint32_t> PendingMs(std::uint64_t now_ms) const;
  std::optional<BiosKey> Take();
  void Clear();

 private:
  static constexpr std::size_t kMaxSequence = 64;
  void Drain(std::uint64_t now_ms, bool force);
  void Decode(std::string_view bytes, std::uint64_t now_ms);
  // Lets the gathered ESC or CSI bytes go on to the decoder as they are.
  void ReleaseGathered(std::uint64_t now_ms);

  TermKey* termkey_ = nullptr;
  std::deque<BiosKey> keys_;
  std::optional<std::uint64_t> held_since_ms_;  // libtermkey holds a partial key
  std::string gathered_;                        // ESC, or ESC '[' and what followed
  std::optional<std::uint64_t> gathered_since_ms_;
  int utf8_continuations_ = 0;  // bytes still owed to a UTF-8 character
};

class TerminalKeyboard : public Keyboard {
 public:
  // Puts the terminal on fd into raw mode (no echo, no line editing, no
  // signals from keys, no flow control); Restore puts it back.
  explicit TerminalKeyboard(int fd);
  ~TerminalKeyboard() override;

  std::optional<BiosKey> Peek() override;
  std::optional<BiosKey> Take() override;
  void Flush() override;
  bool Exhausted() const override { return at_end_ && buffer_.empty(); }
  void Restore() override;

  void Poll() override;
  void AddWaitDescriptors(std::vector<pollfd>& fds) const override;
  std::optional<std::uint32_t> NextDeadlineMs() const override;
  void LookAgain() override { look_.Arm(); }

 private:
  void ReadWaiting();

  int fd_;
  bool raw_ = false;
  bool at_end_ = false;
  termios saved_{};
  TerminalKeyDecoder decoder_;
  std::deque<BiosKey> buffer_;
  KeyboardLook look_;
};

// Milliseconds of the host's steady clock.
std::uint64_t SteadyMs();

}  // namespace platform
