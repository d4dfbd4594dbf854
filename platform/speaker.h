// The PC speaker: a tone of some frequency, or silence. Where the sound
// goes is the backend's affair (nowhere, the Linux console, a recording).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Starts a tone (hz > 0) or silence (hz == 0) at this tick.
  virtual void Tone(std::uint16_t hz, std::uint64_t now_ms) = 0;
  void Off(std::uint64_t now_ms) { Tone(0, now_ms); }
  virtual void Flush(std::uint64_t now_ms) { (void)now_ms; }
};

// One stretch of sound: hz 0 is silence.
struct ToneSpan {
  std::uint16_t hz = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t length_ms = 0;
  friend bool operator==(const ToneSpan&, const ToneSpan&) = default;
};

// Keeps every tone and silence with its length; the simulated machine's
// speaker, and the base of the file recorder.
class RecordingSpeaker : public Speaker {
 public:
  void Tone(std::uint16_t hz, std::uint64_t now_ms) override;
  void Flush(std::uint64_t now_ms) override;
  // The spans so far; the span still sounding is closed at now_ms.
  std::vector<ToneSpan> Spans(std::uint64_t now_ms) const;
  // Every Tone() call in order (the frequencies set, silence as 0).
  const std::vector<std::uint16_t>& Calls() const { return calls_; }
  void Clear() {
    spans_.clear();
    calls_.clear();
    sounding_ = false;
  }

 protected:
  virtual void Finished(const ToneSpan& span) { (void)span; }

 private:
  std::vector<ToneSpan> spans_;
  std::vector<std::uint16_t> calls_;
  bool sounding_ = false;  // a span is open
  ToneSpan open_;
};



// Writes each tone and silence with its length to a file, one line each:
// "tone <hz> <ms>" or "silence <ms>". LISTARA_SPEAKER=<path>.
class FileRecordingSpeaker : public RecordingSpeaker {
 public:
  explicit FileRecordingSpeaker(const std::string& path);
  ~FileRecordingSpeaker() override;

 protected:
  void Finished(const ToneSpan& span) override;

 private:
  int fd_ = -1;
};

// The Linux console's tone generator (KIOCSOUND). LISTARA_SPEAKER=console.
// Without a console to beep on it stays silent.
class ConsoleSpeaker : public Speaker {
 public:
  ConsoleSpeaker();
  ~ConsoleSpeaker() override;
  void Tone(std::uint16_t hz, std::uint64_t now_ms) override;

 private:
  int fd_ = -1;
};

class SilentSpeaker : public Speaker {
 public:
  void Tone(std::uint16_t, std::uint64_t) override {}
};

// The speaker that LISTARA_SPEAKER asks for: off (the default), console,
// or a file path to record to.
std::unique_ptr<Speaker> MakeHostSpeaker(const std::vector<std::string>& environment);

}  // namespace platform
