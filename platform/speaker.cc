#include "platform/speaker.h"

namespace platform {

void RecordingSpeaker::Tone(std::uint16_t hz, std::uint64_t now_ms) {
  calls_.push_back(hz);
  if (sounding_) {
    if (open_.hz == hz) return;  // the same sound goes on
    open_.length_ms = now_ms - open_.start_ms;
    spans_.push_back(open_);
    Finished(open_);
  }
  open_ = ToneSpan{hz, now_ms, 0};
  sounding_ = true;
}

void RecordingSpeaker::Flush(std::uint64_t now_ms) {
  if (!sounding_) return;
  open_.length_ms = now_ms - open_.start_ms;
  spans_.push_back(open_);
  Finished(open_);
  sounding_ = false;
}

std::vector<ToneSpan> RecordingSpeaker::Spans(std::uint64_t now_ms) const {
  std::vector<ToneSpan> all = spans_;
  if (sounding_) {
    ToneSpan last = open_;
    last.length_ms = now_ms - last.start_ms;
    all.push_back(last);
  }
  return all;
}

}  // namespace platform
