#include "platform/terminal_keyboard.h"

#include <cstring>

#include <poll.h>
#include <termkey.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr BiosKey Ext(std::uint8_t scan) { return BiosKey{0, scan}; }

// Scan codes of the PC keyboard for the keys a terminal reports by name:
// plain, with Ctrl, with Alt (0 where the PC has no code).
struct NamedKey {
  TermKeySym sym;
  BiosKey plain, ctrl, alt;
};
constexpr NamedKey kNamedKeys[] = {
    {TERMKEY_SYM_BACKSPACE, {8, 14}, {127, 14}, Ext(14)},
    {TERMKEY_SYM_DEL, {8, 14}, {127, 14}, Ext(14)},
    {TERMKEY_SYM_TAB, {9, 15}, Ext(148), Ext(165)},
    {TERMKEY_SYM_ENTER, {13, 28}, {10, 28}, Ext(28)},
    {TERMKEY_SYM_ESCAPE, {27, 1}, {27, 1}, Ext(1)},
    {TERMKEY_SYM_SPACE, {' ', 57}, Ext(3), {' ', 57}},
    {TERMKEY_SYM_UP, Ext(72), Ext(141), Ext(152)},
    {TERMKEY_SYM_DOWN, Ext(80), Ext(145), Ext(160)},
    {TERMKEY_SYM_LEFT, Ext(75), Ext(115), Ext(155)},
    {TERMKEY_SYM_RIGHT, Ext(77), Ext(116), Ext(157)},
    {TERMKEY_SYM_BEGIN, Ext(76), Ext(143), Ext(0)},
    {TERMKEY_SYM_HOME, Ext(71), Ext(119), Ext(151)},
    {TERMKEY_SYM_FIND, Ext(71), Ext(119), Ext(151)},
    {TERMKEY_SYM_END, Ext(79), Ext(117), Ext(159)},
    {TERMKEY_SYM_SELECT, Ext(79), Ext(117), Ext(159)},
    {TERMKEY_SYM_PAGEUP, Ext(73), Ext(132), Ext(153)},
    {TERMKEY_SYM_PAGEDOWN, Ext(81), Ext(118), Ext(161)},
    {TERMKEY_SYM_INSERT, Ext(82), Ext(146), Ext(162)},
    {TERMKEY_SYM_DELETE, Ext(83), Ext(147), Ext(163)},
};

std::optional<BiosKey> FromSym(TermKeySym sym, bool shift, bool ctrl, bool alt) {
  if (sym == TERMKEY_SYM_TAB && shift && !ctrl && !alt) return Ext(15);  // Shift-Tab
  for (const NamedKey& k : kNamedKeys) {
    if (k.sym != sym) continue;
    BiosKey key = alt ? k.alt : ctrl ? k.ctrl : k.plain;
    if (key == BiosKey{}) return std::nullopt;
    return key;
  }
  return std::nullopt;
}

// F1-F12, plain and with Shift, Ctrl or Alt. Terminals that report the
// modified keys as F13 and up (xterm's terminfo) count in blocks of 12.
std::optional<BiosKey> FromFunction(int number, bool shift, bool ctrl, bool alt) {
  if (number >= 13 && number <= 60) {
    int block = (number - 1) / 12;  // 1 Shift, 2 Ctrl, 3 Ctrl-Shift, 4 Alt
    number = (number - 1) % 12 + 1;
    shift = shift || block == 1;
    ctrl = ctrl || block == 2 || block == 3;
    alt = alt || block == 4;
  }
  if (number < 1 || number > 12) return std::nullopt;
  int mod = alt ? 3 : ctrl ? 2 : shift ? 1 : 0;
  if (number <= 10) {
    static constexpr int kBase[4] = {59, 84, 94, 104};
    return Ext(static_cast<std::uint8_t>(kBase[mod] + number - 1));
  }
  static constexpr int kBase[4] = {133, 135, 137, 139};
  return Ext(static_cast<std::uint8_t>(kBase[mod] + number - 11));
}

std::optional<BiosKey> FromCharacter(long codepoint, bool ctrl, bool alt) {
  if (codepoint < 0) return std::nullopt;
  if (alt) {
    if (codepoint >= '1' && codepoint <= '9') return Ext(static_cast<std::uint8_t>(120 + codepoint - '1'));
    if (codepoint == '0') return Ext(129);
    if (codepoint == '-') return Ext(130);
    if (codepoint == '=') return Ext(131);
    if (codepoint < 0x80) {
      std::uint8_t scan = ScanCodeForAscii(static_cast<std::uint8_t>(codepoint));
      if (scan != 0) return Ext(scan);
    }
    return std::nullopt;
  }
  if (ctrl) {
    char c = static_cast<char>(codepoint);
    if (codepoint >= 'a' && codepoint <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') {
      auto ascii = static_cast<std::uint8_t>(c - 'A' + 1);
      return BiosKey{ascii, ScanCodeForAscii(static_cast<std::uint8_t>(c - 'A' + 'a'))};
    }
    switch (c) {
      case ' ': case '@': case '2': return Ext(3);
      case '[': return BiosKey{27, 26};
      case '\\': return BiosKey{28, 43};
      case ']': return BiosKey{29, 27};
      case '^': case '6': return BiosKey{30, 7};
      case '_': case '-': return BiosKey{31, 12};
      default: return std::nullopt;
    }
  }
  if (codepoint < 0x80) {
    auto ascii = static_cast<std::uint8_t>(codepoint);
    return BiosKey{ascii, ScanCodeForAscii(ascii)};
  }
  if (std::optional<std::uint8_t> byte = UnicodeToCp437(static_cast<char32_t>(codepoint)))
    return BiosKey{*byte, 0};
  return std::nullopt;
}

// libtermkey can hand back a key whose fields it never filled in, so its
// enums are read as plain numbers and checked before they are used.
template <typename Enum>
int RawValue(const Enum& field) {
  static_assert(sizeof(Enum) == sizeof(int));
  int value;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

std::optional<BiosKey> ToBios(const TermKeyKey& key) {
  bool shift = key.modifiers & TERMKEY_KEYMOD_SHIFT;
  bool alt = key.modifiers & TERMKEY_KEYMOD_ALT;
  bool ctrl = key.modifiers & TERMKEY_KEYMOD_CTRL;
  switch (RawValue(key.type)) {
    case TERMKEY_TYPE_UNICODE: return FromCharacter(key.code.codepoint, ctrl, alt);
    case TERMKEY_TYPE_FUNCTION: return FromFunction(key.code.number, shift, ctrl, alt);
    case TERMKEY_TYPE_KEYSYM: {
      int sym = RawValue(key.code.sym);
      if (sym < TERMKEY_SYM_UNKNOWN || sym >= TERMKEY_N_SYMS) return std::nullopt;
      return FromSym(static_cast<TermKeySym>(sym), shift, ctrl, alt);
    }
    default: return std::nullopt;  // mouse, reports, unknown sequences
  }
}

}  // namespace

std::uint64_t SteadyMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

TerminalKeyDecoder::TerminalKeyDecoder() {
  const char* term = std::getenv("TERM");
  constexpr int kFlags = TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP | TERMKEY_FLAG_NOTERMIOS;
  termkey_ = termkey_new_abstract(term && *term ? term : "xterm", kFlags);
  if (!termkey_) termkey_ = termkey_new_abstract("xterm", kFlags);
  if (termkey_) termkey_set_waittime(termkey_, static_cast<int>(kEscapeWaitMs));
}

TerminalKeyDecoder::~TerminalKeyDecoder() {
  if (termkey_) termkey_destroy(termkey_);
}

namespace {
constexpr char kEscape = 0x1B;
// No key is sent with an intermediate byte (20h-2Fh) or a private marker
// (3Ch-3Fh): those are terminal reports, or pasted junk.
bool IsKeyless(std::string_view sequence) {
  for (char c : sequence) {
    auto b = static_cast<unsigned char>(c);
    if ((b >= 0x20 && b <= 0x2F) || (b >= 0x3C && b <= 0x3F)) return true;
  }
  return false;
}
}  // namespace

// libtermkey is never left holding a lone ESC: the ESC (or the two of an
// Alt-prefixed sequence) waits here until the next byte shows what it is.
void TerminalKeyDecoder::Push(std::string_view bytes, std::uint64_t now_ms) {
  std::string out;
  auto gather = [&](char c) {
    if (gathered_.empty()) gathered_since_ms_ = now_ms;
    gathered_.push_back(c);
  };
  auto end_gathering = [&] {
    gathered_.clear();
    gathered_since_ms_.reset();
  };
  std::string rewritten;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    // The 8-bit introducers CSI (9Bh) and SS3 (8Fh), when they are not part
    // of a UTF-8 character, go the way of their 7-bit forms, so that the
    // filter below sees every sequence libtermkey would take.
    if (utf8_continuations_ > 0 && (b & 0xC0) == 0x80) {
      --utf8_continuations_;
      rewritten.push_back(c);
      continue;
    }
    utf8_continuations_ = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xC2 && b <= 0xDF ? 1 : 0;
    if (b == 0x9B || b == 0x8F) {
      rewritten.push_back(kEscape);
      rewritten.push_back(b == 0x9B ? '[' : 'O');
    } else {
      rewritten.push_back(c);
    }
  }
  for (char c : rewritten) {
    auto b = static_cast<unsigned char>(c);
    bool only_escapes = !gathered_.empty() && gathered_.find_first_not_of(kEscape) == std::string::npos;
    if (gathered_.empty()) {
      if (c == kEscape)
        gather(c);
      else
        out.push_back(c);
    } else if (only_escapes) {
      if (c == '[') {
        gather(c);
      } else if (c == kEscape && gathered_.size() == 1) {
        gather(c);  // ESC ESC: Alt and an ESC sequence, or Alt-Esc
      } else if (c == kEscape) {
        out.push_back(kEscape);  // three: the first is the Esc key by itself
        Decode(out, now_ms);
        if (termkey_) Drain(now_ms, true);
        out.clear();
      } else {
        out += gathered_;
        out.push_back(c);
        end_gathering();
      }
    } else if (b >= 0x20 && b <= 0x3F && gathered_.size() < kMaxSequence) {
      gather(c);  // parameters and intermediates of a CSI sequence
    } else if (b >= 0x40 && b <= 0x7E) {
      if (!IsKeyless(gathered_)) {
        out += gathered_;
        out.push_back(c);
      }
      end_gathering();
    } else {
      // A byte that cannot be in the sequence breaks it off; it is typed.
      end_gathering();
      if (c == kEscape)
        gather(c);
      else
        out.push_back(c);
    }
  }
  Decode(out, now_ms);
}

void TerminalKeyDecoder::ReleaseGathered(std::uint64_t now_ms) {
  std::string bytes;
  if (!IsKeyless(gathered_)) bytes.swap(gathered_);
  gathered_.clear();
  gathered_since_ms_.reset();
  Decode(bytes, now_ms);
  if (termkey_) Drain(now_ms, true);
}

void TerminalKeyDecoder::Decode(std::string_view bytes, std::uint64_t now_ms) {
  if (!termkey_) {  // no decoder at all: bytes as keys
    for (char c : bytes) {
      auto b = static_cast<std::uint8_t>(c);
      keys_.push_back(BiosKey{b, ScanCodeForAscii(b)});
    }
    return;
  }
  while (!bytes.empty()) {
    std::size_t taken = termkey_push_bytes(termkey_, bytes.data(), bytes.size());
    bytes.remove_prefix(taken);
    Drain(now_ms, false);
    if (taken == 0) Drain(now_ms, true);  // buffer full of an unfinished sequence
  }
}

void TerminalKeyDecoder::Drain(std::uint64_t now_ms, bool force) {
  for (;;) {
    TermKeyKey key{};
    key.type = TERMKEY_TYPE_UNKNOWN_CSI;  // some sequences come back with no type set
    TermKeyResult r = force ? termkey_getkey_force(termkey_, &key) : termkey_getkey(termkey_, &key);
    if (r == TERMKEY_RES_KEY) {
      held_since_ms_.reset();
      if (std::optional<BiosKey> bios = ToBios(key)) keys_.push_back(*bios);
      continue;
    }
    if (r == TERMKEY_RES_AGAIN && !force) {
      if (!held_since_ms_) held_since_ms_ = now_ms;
    } else {
      held_since_ms_.reset();
    }
    return;
  }
}

void TerminalKeyDecoder::Tick(std::uint64_t now_ms) {
  if (gathered_since_ms_ && now_ms - *gathered_since_ms_ >= kEscapeWaitMs) ReleaseGathered(now_ms);
  if (termkey_ && held_since_ms_ && now_ms - *held_since_ms_ >= kEscapeWaitMs) Drain(now_ms, true);
}

std::optional<std::uint32_t> TerminalKeyDecoder::PendingMs(std::uint64_t now_ms) const {
  std::optional<std::uint64_t> since = gathered_since_ms_ ? gathered_since_ms_ : held_since_ms_;
  if (gathered_since_ms_ && held_since_ms_) since = std::min(*gathered_since_ms_, *held_since_ms_);
  if (!since) return std::nullopt;
  std::uint64_t waited = now_ms - *since;
  return waited >= kEscapeWaitMs ? 0 : static_cast<std::uint32_t>(kEscapeWaitMs - waited);
}

std::optional<BiosKey> TerminalKeyDecoder::Take() {
  if (keys_.empty()) return std::nullopt;
  BiosKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void TerminalKeyDecoder::Clear() {
  gathered_.clear();
  gathered_since_ms_.reset();
  if (termkey_ && held_since_ms_) Drain(0, true);
  keys_.clear();
  held_since_ms_.reset();
}

TerminalKeyboard::TerminalKeyboard(int fd) : fd_(fd) {
  if (::tcgetattr(fd_, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
}

TerminalKeyboard::~TerminalKeyboard() { Restore(); }

void TerminalKeyboard::Restore() {
  if (raw_) ::tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
}

void TerminalKeyboard::Poll() {
  if (look_.Due()) ReadWaiting();
}

void TerminalKeyboard::ReadWaiting() {
  std::uint64_t now = SteadyMs();
  if (!at_end_) {
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      if (p.revents & POLLIN) {
        char chunk[256];
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
          decoder_.Push(std::string_view(chunk, static_cast<std::size_t>(n)), now);
          if (n < static_cast<ssize_t>(sizeof chunk)) break;
          continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
      }
      at_end_ = true;  // hung up, closed, or an error: no more keys
      break;
    }
  }
  decoder_.Tick(now);
  while (std::optional<BiosKey> key = decoder_.Take()) buffer_.push_back(*key);
}

void TerminalKeyboard::AddWaitDescriptors(std::vector<pollfd>& fds) const {
  if (!at_end_) fds.push_back(pollfd{fd_, POLLIN, 0});
  look_.Arm();  // also for a held ESC whose wait the machine's wait ends
}

std::optional<std::uint32_t> TerminalKeyboard::NextDeadlineMs() const { return decoder_.PendingMs(SteadyMs()); }

std::optional<BiosKey> TerminalKeyboard::Peek() {
  if (buffer_.empty()) return std::nullopt;
  return buffer_.front();
}

std::optional<BiosKey> TerminalKeyboard::Take() {
  if (buffer_.empty()) return std::nullopt;
  BiosKey key = buffer_.front();
  buffer_.pop_front();
  return key;
}

void TerminalKeyboard::Flush() {
  ReadWaiting();  // what is already waiting in the terminal was typed ahead too
  decoder_.Clear();
  buffer_.clear();
}

}  // namespace platform
