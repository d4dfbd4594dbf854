// What lrzsz says on its way to the door's local screen. lrzsz rewrites its
// progress in place, a CR and the new figures for every block, which on a
// fast line is thousands of updates a second: each one the door draws, and
// its screen capture keeps. Every line lrzsz ends (the file's name, the
// completion, an error) goes on as it comes; of the progress, at most one
// update an interval, the latest each time, and the last one before a line
// ends, so the screen shows the figures as they were when it did.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace adapters {

class ProgressFilter {
 public:
  static constexpr std::uint32_t kIntervalMs = 250;

  explicit ProgressFilter(std::uint32_t interval_ms = kIntervalMs) : interval_ms_(interval_ms) {}

  // Bytes the program wrote at now_ms (a steady clock): what goes on.
  std::string Feed(std::string_view bytes, std::uint64_t now_ms);
  // The program has ended: whatever is still held goes on.
  std::string Finish();

 private:
  std::uint32_t interval_ms_;
  std::string text_;       // since the last CR or LF
  bool after_cr_ = false;  // text_ began after a CR: it rewrites the line
  std::string held_;       // the latest update not shown yet
  bool shown_any_ = false;
  std::uint64_t shown_at_ms_ = 0;
};

}  // namespace adapters
