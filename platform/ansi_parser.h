// The byte parser of the ANSI console driver: it only recognises control
// characters and CSI sequences (ESC '[' params final) and hands them on; what
// they mean is the console's affair.
//
// The parser is a state table. Bytes that cannot be part of a sequence are
// handled in a fixed way, never guessed at:
// - ESC followed by anything but '[' drops the ESC; the byte is then taken
//   as if no ESC had come (printed, or executed if it is a control).
// - Inside a sequence the executed controls (BEL BS HT LF CR) act at once and
//   the sequence goes on; ESC starts over; CAN and SUB end the sequence
//   silently; DEL is skipped; other control characters and bytes from 80h up
//   end the sequence and are then printed.
// - A private marker ('<' '=' '>' '?') counts only before the first
//   parameter; a marker later, or a ':' sub-parameter, makes the whole
//   sequence ignored up to its final byte.
// - Parameters stop growing at 9999 and only the first 16 are kept.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

struct CsiSequence {
  static constexpr int kMaxParams = 16;
  static constexpr int kMissing = -1;
  static constexpr int kMaxValue = 9999;

  char marker = 0;  // '<', '=', '>', '?' or 0
  bool has_intermediate = false;
  char final = 0;
  int count = 0;  // parameters given, the empty ones included
  std::array<int, kMaxParams> params{};

  // Parameter i, or if_missing when it was not given (or given empty).
  int Param(int i, int if_missing) const {
    return i < count && params[static_cast<std::size_t>(i)] != kMissing
               ? params[static_cast<std::size_t>(i)]
               : if_missing;
  }
};

class AnsiHandler {
 public:
  virtual ~AnsiHandler() = default;
  // A byte to show at the cursor (control characters other than the five
  // executed ones are shown too: they have glyphs on the PC).
  virtual void Print(std::uint8_t ch) = 0;
  // BEL, BS, HT, LF or CR.
  virtual void Execute(std::uint8_t control) = 0;
  virtual void Dispatch(const CsiSequence& sequence) = 0;
};

class AnsiParser {
 public:
  void Feed(std::string_view bytes, AnsiHandler& handler);
  void Feed(std::uint8_t byte, AnsiHandler& handler);
  void Reset();
  bool InSequence() const { return state_ != State::kGround; }

  enum class State : std::uint8_t { kGround, kEscape, kCsi, kCsiIgnore };

 private:
  State state_ = State::kGround;
  CsiSequence sequence_;
  int current_ = 0;  // index of the parameter being read
};

}  // namespace platform
