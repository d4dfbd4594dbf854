/*
 * Splits a byte stream into printed bytes, executed controls and CSI sequences, and reports them
 * to an AnsiHandler. Each byte is reduced to a class, and the current state and that class pick
 * one entry of a constant table, which names an action and the next state. The actions fill one
 * CsiSequence, which is handed over when the final byte comes. State and sequence are members, so
 * a sequence may be spread over several Feed calls.
 */
#include "platform/ansi_parser.h"

namespace platform {
namespace {

// The values are the column numbers of kTable, so a new class needs an entry at the same place in
// all four rows. kCount must stay last, because it gives the table its width.
enum class Class : std::uint8_t {
  kExecute,       // BEL BS HT LF CR
  kEscape,        // ESC
  kCancel,        // CAN SUB
  kControl,       // any other C0 control
  kIntermediate,  // 20h-2Fh
  kDigit,         // 0-9
  kColon,         // ':'
  kSemicolon,     // ';'
  kMarker,        // < = > ?
  kBracket,       // '['
  kFinal,         // 40h-7Eh but '['
  kDelete,        // 7Fh
  kHigh,          // 80h-FFh
  kCount
};

enum class Action : std::uint8_t {
  kNone,
  kPrint,
  kExecute,
  kStart,      // a new CSI sequence
  kDigit,      // into the current parameter
  kNext,       // ';': next parameter
  kMarker,     // private marker, only before any parameter
  kCollect,    // intermediate byte
  kDispatch,   // final byte
  kReprocess,  // leave the sequence, then take the byte as in ground state
};

using State = AnsiParser::State;

// The state is entered before the action runs, and an action may still replace it, as kMarker
// does.
struct Transition {
  Action action;
  State next;
};

constexpr int kClasses = static_cast<int>(Class::kCount);

// The switch takes out the single bytes that lie inside a wider range: without it ':' would come
// out as a marker and '[' as an ordinary final byte. The range tests check upper bounds alone and
// rely on their order: '5' is 35h, fails the test for 30h and passes the one for 3Ah.
constexpr Class ClassOf(std::uint8_t b) {
  switch (b) {
    case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0D: return Class::kExecute;
    case 0x1B: return Class::kEscape;
    case 0x18: case 0x1A: return Class::kCancel;
    case ':': return Class::kColon;
    case ';': return Class::kSemicolon;
    case '[': return Class::kBracket;
    case 0x7F: return Class::kDelete;
    default: break;
  }
  if (b < 0x20) return Class::kControl;
  if (b < 0x30) return Class::kIntermediate;
  if (b < 0x3A) return Class::kDigit;
  if (b < 0x40) return Class::kMarker;
  if (b < 0x7F) return Class::kFinal;
  return Class::kHigh;
}

constexpr Transition T(Action a, State s) { return {a, s}; }

// kTable[state][class], classes in the order of the enum above.
constexpr Transition kTable[4][kClasses] = {
    // Ground: controls act, everything else is shown.
    {T(Action::kExecute, State::kGround), T(Action::kNone, State::kEscape),
     T(Action::kPrint, State::kGround), T(Action::kPrint, State::kGround),
     T(Action::kPrint, State::kGround), T(Action::kPrint, State::kGround),
     T(Action::kPrint, State::kGround), T(Action::kPrint, State::kGround),
     T(Action::kPrint, State::kGround), T(Action::kPrint, State::kGround),
     T(Action::kPrint, State::kGround), T(Action::kPrint, State::kGround),
     T(Action::kPrint, State::kGround)},
    // Escape: only '[' goes on; anything else drops the ESC.
    {T(Action::kReprocess, State::kGround), T(Action::kNone, State::kEscape),
     T(Action::kNone, State::kGround), T(Action::kReprocess, State::kGround),
     T(Action::kReprocess, State::kGround), T(Action::kReprocess, State::kGround),
     T(Action::kReprocess, State::kGround), T(Action::kReprocess, State::kGround),
     T(Action::kReprocess, State::kGround), T(Action::kStart, State::kCsi),
     T(Action::kReprocess, State::kGround), T(Action::kReprocess, State::kGround),
     T(Action::kReprocess, State::kGround)},
    // CSI: parameters, then the final byte.
    {T(Action::kExecute, State::kCsi), T(Action::kNone, State::kEscape),
     T(Action::kNone, State::kGround), T(Action::kReprocess, State::kGround),
     T(Action::kCollect, State::kCsi), T(Action::kDigit, State::kCsi),
     T(Action::kNone, State::kCsiIgnore), T(Action::kNext, State::kCsi),
     T(Action::kMarker, State::kCsi), T(Action::kDispatch, State::kGround),
     T(Action::kDispatch, State::kGround), T(Action::kNone, State::kCsi),
     T(Action::kReprocess, State::kGround)},
    // CSI being ignored: skip up to the final byte.
    {T(Action::kExecute, State::kCsiIgnore), T(Action::kNone, State::kEscape),
     T(Action::kNone, State::kGround), T(Action::kReprocess, State::kGround),
     T(Action::kNone, State::kCsiIgnore), T(Action::kNone, State::kCsiIgnore),
     T(Action::kNone, State::kCsiIgnore), T(Action::kNone, State::kCsiIgnore),
     T(Action::kNone, State::kCsiIgnore), T(Action::kNone, State::kGround),
     T(Action::kNone, State::kGround), T(Action::kNone, State::kCsiIgnore),
     T(Action::kReprocess, State::kGround)},
};

}  // namespace

// An unfinished sequence is dropped here without a call to any handler.
void AnsiParser::Reset() {
  state_ = State::kGround;
  sequence_ = CsiSequence{};
  current_ = 0;
}

void AnsiParser::Feed(std::string_view bytes, AnsiHandler& handler) {
  for (char c : bytes) Feed(static_cast<std::uint8_t>(c), handler);
}

void AnsiParser::Feed(std::uint8_t byte, AnsiHandler& handler) {
  Transition t = kTable[static_cast<int>(state_)][static_cast<int>(ClassOf(byte))];
  // Stored before the switch because two actions depend on it: kMarker may overwrite it, and
  // kReprocess feeds the byte again and must find the ground state. The ground row has no
  // kReprocess, so that call goes one level deep.
  state_ = t.next;
  switch (t.action) {
    case Action::kNone:
      break;
    case Action::kPrint:
      handler.Print(byte);
      break;
    case Action::kExecute:
      handler.Execute(byte);
      break;
    case Action::kStart:
      // Dispatch leaves the old parameters in place; clearing them here keeps them out of the new
      // sequence.
      sequence_ = CsiSequence{};
      current_ = 0;
      break;
    case Action::kDigit:
      // current_ reaches kMaxParams after the sixteenth ';', and digits from there on are dropped.
      if (current_ < CsiSequence::kMaxParams) {
        int& p = sequence_.params[static_cast<std::size_t>(current_)];
        if (sequence_.count <= current_) {
          sequence_.count = current_ + 1;
          p = 0;
        }
        // A preceding ';' has marked this slot as missing, which is -1. Without the reset the
        // digit 5 would give -10 + 5 = -5.
        if (p == CsiSequence::kMissing) p = 0;
        p = p * 10 + (byte - '0');
        // Limiting after each digit also keeps the multiplication from overflowing: 12345 becomes
        // 9999, and a following 6 gives 99996, which is cut to 9999 again.
        if (p > CsiSequence::kMaxValue) p = CsiSequence::kMaxValue;
      }
      break;
    case Action::kNext:
      if (current_ < CsiSequence::kMaxParams) {
        // True when ';' comes before any digit; later on the previous digit or ';' has already
        // opened the slot. For ";5" this records slot 0 as missing, the code below opens slot 1,
        // and the 5 goes there.
        if (sequence_.count <= current_) {
          sequence_.count = current_ + 1;
          sequence_.params[static_cast<std::size_t>(current_)] = CsiSequence::kMissing;
        }
        ++current_;
        // Opening the next slot at once makes a trailing ';' count: "3;" ends with two parameters,
        // the second one missing.
        if (current_ < CsiSequence::kMaxParams) {
          sequence_.count = current_ + 1;
          sequence_.params[static_cast<std::size_t>(current_)] = CsiSequence::kMissing;
        }
      }
      break;
    case Action::kMarker:
      // In "1?2h" the count is already 1 when '?' arrives, so the state set above is replaced and
      // the rest is skipped up to the 'h'. A second marker ends the same way.
      if (sequence_.count == 0 && sequence_.marker == 0 && !sequence_.has_intermediate)
        sequence_.marker = static_cast<char>(byte);
      else
        state_ = State::kCsiIgnore;
      break;
    case Action::kCollect:
      // Which byte it was is not kept, just that there was one.
      sequence_.has_intermediate = true;
      break;
    case Action::kDispatch:
      sequence_.final = static_cast<char>(byte);
      // The handler gets a reference to the parser's own member, which the next sequence
      // overwrites; whatever is needed later must be copied.
      handler.Dispatch(sequence_);
      break;
    case Action::kReprocess:
      Feed(byte, handler);  // now in ground state: prints or executes
      break;
  }
}

}  // namespace platform
