/*
 * Queues keys from a descriptor or a script, giving each character its scan code on the way in.
 * Poll moves keys that have arrived or fallen due into the queue, and Peek and Take look only at
 * the queue, so the owner has to poll before a new key can be seen.
 */
#include "platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/host_clock.h"

namespace platform {

std::uint8_t ScanCodeForAscii(std::uint8_t ascii) {
  // US layout, unshifted and shifted rows of the PC keyboard.
  using namespace std::string_view_literals;
  // A key's position plus one is its scan code: Esc at 0 gives 1, 'a' at 29 gives 30. The NULs
  // hold the places of keys without a character, and the sv suffix keeps them from ending the
  // string.
  static constexpr std::string_view kRows[] = {
      "\x1b" "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./"sv,
      "\x1b" "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?"sv,
  };
  if (ascii == ' ') return 57;
  if (ascii == '\n') return 28;
  for (std::string_view row : kRows) {
    std::size_t at = row.find(static_cast<char>(ascii));
    if (ascii != 0 && at != std::string_view::npos) return static_cast<std::uint8_t>(at + 1);
  }
  // Backspace, Tab and Enter were found in the rows above, so they keep their own keys. Ctrl-C (3)
  // becomes 'c' at 45, scan code 46.
  if (ascii >= 1 && ascii <= 26) {  // Ctrl+letter: the letter's key
    std::size_t at = kRows[0].find(static_cast<char>('a' + ascii - 1));
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(at + 1);
  }
  return 0;
}

bool KeyboardLook::Due() {
  std::uint64_t now = CoarseSteadyNs();
  if (!armed_ && now - last_ns_ < kIntervalNs) return false;
  armed_ = false;
  // An armed look restarts the interval too.
  last_ns_ = now;
  return true;
}

StreamKeyboard::StreamKeyboard(int fd) : fd_(fd) {}

void StreamKeyboard::Poll() {
  if (!at_end_ && look_.Due()) ReadWaiting();
}

void StreamKeyboard::ReadWaiting() {
  if (at_end_) return;
  pollfd p{fd_, POLLIN, 0};
  // The zero timeout keeps read from blocking; poll ignores a descriptor of -1, which therefore
  // yields no keys.
  while (::poll(&p, 1, 0) > 0) {
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) break;
    unsigned char chunk[256];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    // End of file or a lasting error closes the source for good, but keys already queued can still
    // be taken.
    if (n <= 0) {
      at_end_ = true;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) buffer_.push_back(BiosKey{chunk[i], ScanCodeForAscii(chunk[i])});
    if (n < static_cast<ssize_t>(sizeof chunk)) break;
  }
}

void StreamKeyboard::AddWaitDescriptors(std::vector<pollfd>& fds) const {
  // A pipe at its end stays ready, so waiting on it would end every wait at once.
  if (at_end_) return;
  fds.push_back(pollfd{fd_, POLLIN, 0});
  look_.Arm();
}

std::optional<BiosKey> StreamKeyboard::Peek() {
  if (buffer_.empty()) return std::nullopt;
  return buffer_.front();
}

std::optional<BiosKey> StreamKeyboard::Take() {
  if (buffer_.empty()) return std::nullopt;
  BiosKey key = buffer_.front();
  buffer_.pop_front();
  return key;
}

void StreamKeyboard::Flush() {
  // The bytes already waiting in the pipe count as typed ahead too.
  ReadWaiting();
  buffer_.clear();
}

void ScriptedKeyboard::Type(std::string_view keys) {
  for (char c : keys) {
    auto ascii = static_cast<std::uint8_t>(c);
    buffer_.push_back(BiosKey{ascii, ScanCodeForAscii(ascii)});
  }
}

void ScriptedKeyboard::TypeKey(BiosKey key) { buffer_.push_back(key); }

void ScriptedKeyboard::TypeAt(std::uint64_t at_ms, std::string_view keys) {
  for (char c : keys) {
    auto ascii = static_cast<std::uint8_t>(c);
    TypeKeyAt(at_ms, BiosKey{ascii, ScanCodeForAscii(ascii)});
  }
}

void ScriptedKeyboard::TypeKeyAt(std::uint64_t at_ms, BiosKey key) {
  // Keys with equal times keep the order they were added in, which TypeAt needs for its
  // characters.
  auto at = std::upper_bound(pending_.begin(), pending_.end(), at_ms,
                             [](std::uint64_t t, const Pending& p) { return t < p.at_ms; });
  pending_.insert(at, Pending{at_ms, key});
}

void ScriptedKeyboard::Poll() {
  std::uint64_t now = machine_.Ticks();
  std::size_t due = 0;
  while (due < pending_.size() && pending_[due].at_ms <= now) buffer_.push_back(pending_[due++].key);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(due));
}

std::optional<std::uint32_t> ScriptedKeyboard::NextDeadlineMs() const {
  if (pending_.empty()) return std::nullopt;
  std::uint64_t now = machine_.Ticks();
  std::uint64_t at = pending_.front().at_ms;
  // An overdue key gives 0, as the unsigned difference would wrap.
  return static_cast<std::uint32_t>(at > now ? at - now : 0);
}

std::optional<BiosKey> ScriptedKeyboard::Peek() {
  if (buffer_.empty()) return std::nullopt;
  return buffer_.front();
}

std::optional<BiosKey> ScriptedKeyboard::Take() {
  if (buffer_.empty()) return std::nullopt;
  BiosKey key = buffer_.front();
  buffer_.pop_front();
  return key;
}

void ScriptedKeyboard::Flush() {
  ++flushes_;
  // Keys still pending are kept, since their time to be typed has not come.
  buffer_.clear();
}

}  // namespace platform
