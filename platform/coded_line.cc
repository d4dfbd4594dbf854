#include "platform/coded_line.h"

#include <chrono>
#include <optional>
#include <string>

#include "platform/cp437.h"
#include "platform/telnet_codec.h"

namespace platform {
namespace {

// Decoded bytes held for the UART before the line beneath is left to hold
// the rest.
constexpr std::size_t kInputLimit = 4096;

class CodedLine : public SerialLine {
 public:
  CodedLine(std::unique_ptr<SerialLine> inner, LineCoding coding) : inner_(std::move(inner)), utf8_(coding.utf8) {
    if (coding.telnet && coding.telnet_state) {
      codec_ = std::make_unique<TelnetCodec>(TelnetCodec::Role::kDoor, *coding.telnet_state);
    } else if (coding.telnet) {
      codec_ = std::make_unique<TelnetCodec>(TelnetCodec::Role::kDoor);
      codec_->Offer(out_.Tail());
      Flush();
      inner_->FlushOutput();
    }
  }
  ~CodedLine() override { Flush(); }

  bool Send(std::uint8_t byte) override {
    Flush();
    if (!out_.Empty()) return false;
    std::string coded;
    if (utf8_ && byte >= 0x80) {
      AppendUtf8(Cp437ToUnicode(byte), coded);
    } else {
      coded.assign(1, static_cast<char>(byte));
    }
    if (codec_) {
      codec_->ToPeer(coded, out_.Tail());
    } else {
      out_.Append(coded);
    }
    Flush();
    return true;
  }

  std::optional<std::uint8_t> Receive() override {
    if (HoldingInput()) return std::nullopt;
    if (in_.Empty()) Pull();
    if (in_.Empty()) return std::nullopt;
    return in_.Take();
  }

  bool TakeBreak() override { return inner_->TakeBreak(); }
  void SetDtr(bool on) override { inner_->SetDtr(on); }
  void SetRts(bool on) override {
    rts_ = on;
    inner_->SetRts(on);
  }
  void SetFormat(const LineFormat& format) override { inner_->SetFormat(format); }
  ModemLines Modem() const override { return inner_->Modem(); }
  LineKind Kind() const override { return inner_->Kind(); }
  bool CarriesTelnet() const override { return codec_ != nullptr; }

  void HangUp() override {
    Flush();
    inner_->HangUp();
  }

  void PromptWaits() override {
    if (!codec_) return;
    codec_->GoAhead(out_.Tail());
    Flush();
  }

  std::string HandOver() override {
    if (!codec_) return {};
    std::string text = codec_->HandOver(out_.Tail()).Text();
    Flush();
    return text;
  }

  bool WaitWritable(std::uint32_t max_ms) override {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    Flush();
    while (!out_.Empty()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !inner_->WaitWritable(static_cast<std::uint32_t>(left.count()))) break;
      Flush();
    }
    return out_.Empty() && inner_->WaitWritable(0);
  }

  void Poll() override {
    inner_->Poll();
    Flush();
    Pull();
  }
  void FlushOutput() override {
    Flush();
    inner_->FlushOutput();
  }
  void LookAgain() override { inner_->LookAgain(); }
  void AddWaitDescriptors(std::vector<pollfd>& fds) const override { inner_->AddWaitDescriptors(fds); }
  std::optional<std::uint32_t> NextDeadlineMs() const override { return inner_->NextDeadlineMs(); }

 private:
  // The raw line's rule (serial_line_host.h): while the driver holds RTS
  // low a line without a modem of its own keeps the caller's bytes, here
  // the decoded ones too, or they would overrun the driver's buffer.
  bool HoldingInput() const { return !rts_ && inner_->Kind() != LineKind::kModemTty; }

  // What the line beneath takes of the coded bytes now.
  void Flush() {
    while (!out_.Empty() && inner_->Send(out_.Front())) out_.Drop(1);
  }

  // The caller's bytes that have arrived, decoded, while there is room.
  void Pull() {
    std::string raw;
    while (in_.Size() + raw.size() < kInputLimit) {
      std::optional<std::uint8_t> byte = inner_->Receive();
      if (!byte) break;
      raw += static_cast<char>(*byte);
    }
    if (raw.empty()) return;
    if (codec_) {
      std::string answers;
      codec_->FromPeer(raw, in_.Tail(), answers);
      out_.Append(answers);
      Flush();
    } else {
      in_.Append(raw);
    }
  }

  std::unique_ptr<SerialLine> inner_;
  std::unique_ptr<TelnetCodec> codec_;
  bool utf8_;
  bool rts_ = true;  // as the BBS left the line
  LineBuffer out_;  // coded bytes the line beneath has not taken yet
  LineBuffer in_;   // decoded bytes the UART has not taken yet
};

}  // namespace

std::unique_ptr<SerialLine> CodeLine(std::unique_ptr<SerialLine> inner, LineCoding coding) {
  if (!inner || (!coding.telnet && !coding.utf8)) return inner;
  return std::make_unique<CodedLine>(std::move(inner), coding);
}

}  // namespace platform
