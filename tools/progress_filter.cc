#include "tools/progress_filter.h"

namespace adapters {
namespace {

// Text without a line end this long is not progress: it goes on as it is.
constexpr std::size_t kLongestText = 4096;

}  // namespace

std::string ProgressFilter::Feed(std::string_view bytes, std::uint64_t now_ms) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r') {
      if (!text_.empty()) {
        // An update is whole once the next one begins.
        std::string update = (after_cr_ ? "\r" : "") + text_;
        if (!shown_any_ || now_ms - shown_at_ms_ >= interval_ms_) {
          out += update;
          held_.clear();
          shown_any_ = true;
          shown_at_ms_ = now_ms;
        } else {
          held_ = std::move(update);
        }
        text_.clear();
      }
      after_cr_ = true;
    } else if (c == '\n') {
      out += held_;
      held_.clear();
      out += (after_cr_ ? "\r" : "") + text_ + "\n";
      text_.clear();
      after_cr_ = false;
    } else {
      text_ += c;
      if (text_.size() >= kLongestText) {
        out += held_ + (after_cr_ ? "\r" : "") + text_;
        held_.clear();
        text_.clear();
        after_cr_ = false;
      }
    }
  }
  return out;
}

std::string ProgressFilter::Finish() {
  std::string out = held_;
  if (!text_.empty()) out += (after_cr_ ? "\r" : "") + text_;
  held_.clear();
  text_.clear();
  after_cr_ = false;
  return out;
}

}  // namespace adapters
