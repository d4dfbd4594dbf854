/*
 * Holds a serial line in memory, with all timing read from the injected clock. Scripted events
 * wait in a time-ordered list until Poll applies the due ones to the arrival queue or the carrier;
 * Receive and TakeBreak then drain that queue from its front. Send goes the other way, into a
 * record kept for the test, and refuses bytes while the line is stalled or paced. A hang-up is
 * final: later input is dropped and later output is accepted but not recorded.
 */
#include "platform/serial_line_memory.h"

#include <algorithm>

namespace platform {

MemoryLine::MemoryLine(Clock clock) : clock_(std::move(clock)) {}

void MemoryLine::Arrive(std::string_view bytes) {
  for (char c : bytes) arrived_.push_back(static_cast<std::uint8_t>(c));
}

void MemoryLine::Deliver(std::string_view bytes) {
  if (!hung_up_) Arrive(bytes);
}

void MemoryLine::DeliverAt(std::uint64_t at_ms, std::string_view bytes) {
  Event event{at_ms, std::string(bytes)};
  // upper_bound puts an event after those of equal time, so with 10, 20, 20 queued a new 20 goes
  // last and ties run in call order.
  auto at = std::upper_bound(events_.begin(), events_.end(), at_ms,
                             [](std::uint64_t t, const Event& e) { return t < e.at_ms; });
  events_.insert(at, std::move(event));
}

void MemoryLine::DeliverBreak() {
  if (!hung_up_) arrived_.push_back(kBreak);
}

void MemoryLine::SetCarrier(bool on) { modem_.carrier = on && !hung_up_; }

void MemoryLine::SetCarrierAt(std::uint64_t at_ms, bool on) {
  Event event{at_ms, {}, on ? 1 : 0};
  auto at = std::upper_bound(events_.begin(), events_.end(), at_ms,
                             [](std::uint64_t t, const Event& e) { return t < e.at_ms; });
  events_.insert(at, std::move(event));
}

void MemoryLine::SetCts(bool on) { modem_.cts = on; }
void MemoryLine::SetDsr(bool on) { modem_.dsr = on; }
void MemoryLine::SetRing(bool on) { modem_.ring = on; }

void MemoryLine::Stall(bool stalled) {
  stalled_ = stalled;
  stalled_until_ms_ = 0;
}

void MemoryLine::StallUntil(std::uint64_t at_ms) {
  stalled_ = false;
  stalled_until_ms_ = at_ms;
}

bool MemoryLine::stalled() const {
  std::uint64_t now = clock_();
  return stalled_ || now < stalled_until_ms_ || (pace_ms_ > 0 && now < next_free_ms_);
}

std::string MemoryLine::TakeSent() {
  std::string taken;
  taken.swap(sent_);
  sent_log_.clear();
  return taken;
}

std::size_t MemoryLine::Pending() const {
  std::size_t count = static_cast<std::size_t>(std::count_if(arrived_.begin(), arrived_.end(),
                                                             [](int b) { return b != kBreak; }));
  for (const Event& e : events_) count += e.bytes.size();
  return count;
}

bool MemoryLine::Send(std::uint8_t byte) {
  if (hung_up_) return true;  // into a modem that has let the call go
  if (stalled()) return false;
  std::uint64_t now = clock_();
  sent_.push_back(static_cast<char>(byte));
  sent_log_.push_back(SentByte{now, byte});
  // Set before the hook runs, so a hook that asks already sees the line paced.
  next_free_ms_ = now + pace_ms_;
  if (on_sent_) on_sent_(byte);
  return true;
}

std::optional<std::uint8_t> MemoryLine::Receive() {
  // A break at the front holds back the bytes behind it until TakeBreak removes it, which keeps
  // the two in order.
  if (arrived_.empty() || arrived_.front() == kBreak || (hold_on_rts_ && !rts_)) return std::nullopt;
  auto byte = static_cast<std::uint8_t>(arrived_.front());
  arrived_.pop_front();
  return byte;
}

bool MemoryLine::TakeBreak() {
  if (arrived_.empty() || arrived_.front() != kBreak) return false;
  arrived_.pop_front();
  return true;
}

void MemoryLine::DropScheduled() {
  // Carrier changes stay scheduled; only byte events have a negative carrier.
  events_.erase(std::remove_if(events_.begin(), events_.end(), [](const Event& e) { return e.carrier < 0; }),
                events_.end());
}

ModemLines MemoryLine::Modem() const { return modem_; }

void MemoryLine::HangUp() {
  if (hung_up_) return;
  hung_up_ = true;
  hung_up_at_ms_ = clock_();
  modem_.carrier = false;
  arrived_.clear();
  DropScheduled();
}

void MemoryLine::Poll() {
  std::uint64_t now = clock_();
  std::size_t due = 0;
  while (due < events_.size() && events_[due].at_ms <= now) {
    const Event& e = events_[due++];
    if (e.carrier >= 0)
      SetCarrier(e.carrier == 1);
    else
      Deliver(e.bytes);
  }
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(due));
}

std::optional<std::uint32_t> MemoryLine::NextDeadlineMs() const {
  std::uint64_t now = clock_();
  std::optional<std::uint64_t> next;
  if (!events_.empty()) next = events_.front().at_ms;
  auto take = [&next](std::uint64_t at) { next = next ? std::min(*next, at) : at; };
  // An open-ended stall has no end to wait for, so neither it nor pacing sets a deadline then. At
  // 100, with an event due at 130 and pacing over at 110, the result is 10; an overdue event gives
  // 0.
  if (!stalled_ && stalled_until_ms_ > now) take(stalled_until_ms_);
  if (!stalled_ && pace_ms_ > 0 && next_free_ms_ > now) take(next_free_ms_);
  if (!next) return std::nullopt;
  return static_cast<std::uint32_t>(*next > now ? std::min<std::uint64_t>(*next - now, UINT32_MAX) : 0);
}

}  // namespace platform
