/*
 * Turns tone requests into timed spans, a file of lines or beeps on the Linux console, with the
 * backend picked from an environment setting. The recorder keeps one span open: a change of
 * frequency closes it, stores it and passes it to Finished, which the file recorder overrides to
 * write a line. The last span reaches Finished only through Flush, so that call has to come before
 * the recorder is destroyed.
 */
#include "platform/speaker.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/env_lookup.h"

namespace platform {

void RecordingSpeaker::Tone(std::uint16_t hz, std::uint64_t now_ms) {
  calls_.push_back(hz);
  if (sounding_) {
    // Tone(440, 100), Tone(440, 150), Tone(0, 300) gives one 440 Hz span of 200 ms and opens a
    // silence at 300; calls_ still holds all three.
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
  // Works on a copy, so the open span keeps growing and Finished is not called.
  std::vector<ToneSpan> all = spans_;
  if (sounding_) {
    ToneSpan last = open_;
    last.length_ms = now_ms - last.start_ms;
    all.push_back(last);
  }
  return all;
}



FileRecordingSpeaker::FileRecordingSpeaker(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

FileRecordingSpeaker::~FileRecordingSpeaker() {
  if (fd_ >= 0) ::close(fd_);
}

void FileRecordingSpeaker::Finished(const ToneSpan& span) {
  if (fd_ < 0) return;
  std::string line = span.hz == 0
                         ? "silence " + std::to_string(span.length_ms) + "\n"
                         : "tone " + std::to_string(span.hz) + " " + std::to_string(span.length_ms) + "\n";
  ssize_t ignored = ::write(fd_, line.data(), line.size());
  (void)ignored;  // a recording that cannot be written is not worth stopping for
}

ConsoleSpeaker::ConsoleSpeaker() {
  for (const char* device : {"/dev/tty0", "/dev/console"}) {
    fd_ = ::open(device, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    // Setting silence doubles as a probe: a device that refuses KIOCSOUND is closed and the next
    // one tried.
    if (fd_ >= 0 && ::ioctl(fd_, KIOCSOUND, 0) == 0) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
}

ConsoleSpeaker::~ConsoleSpeaker() {
  // A console tone outlasts the descriptor, so it is switched off before closing.
  if (fd_ < 0) return;
  ::ioctl(fd_, KIOCSOUND, 0);
  ::close(fd_);
}

void ConsoleSpeaker::Tone(std::uint16_t hz, std::uint64_t) {
  if (fd_ < 0) return;
  // The PIT divides 1,193,180 Hz; 0 switches the tone off.
  unsigned long divisor = hz == 0 ? 0 : 1193180ul / hz;
  ::ioctl(fd_, KIOCSOUND, divisor);
}

std::unique_ptr<Speaker> MakeHostSpeaker(const std::vector<std::string>& environment) {
  std::string setting(LookUpEnv(environment, "LISTARA_SPEAKER").value_or(""));
  if (setting.empty() || setting == "off") return std::make_unique<SilentSpeaker>();
  if (setting == "console") return std::make_unique<ConsoleSpeaker>();
  // Any other value is a path, matched by exact case: "Console" records to a file of that name.
  return std::make_unique<FileRecordingSpeaker>(setting);
}

}  // namespace platform
