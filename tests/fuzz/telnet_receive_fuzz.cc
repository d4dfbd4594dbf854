// Any bytes from a telnet client, in reads of any length: through the
// door's telnet line into the UART (the first byte's bit 0 clear), or
// through the codec as DSZ's relay starts it (bit 0 set). What comes out
// is exactly the data the client sent, in order, as a plain reading of the
// protocol gives it (below); and what the door sends back on its own is
// only option negotiation and, on the door's line, its answer to AYT.
//
// The reading: IAC IAC is data FFh; IAC WILL/WONT/DO/DONT take one option
// byte (WILL BINARY starts binary, WONT BINARY ends it, and a change
// forgets a CR just before it); IAC SB takes an
// option byte, then everything up to IAC SE, where IAC IAC stays inside
// and any other IAC ends it and begins a command of its own; IAC and any
// other byte is a command. Outside binary, CR NUL and CR LF are CR; on the
// door's line a LF that does not follow a CR is the caller's Enter, CR.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_line_memory.h"
#include "platform/telnet_codec.h"
#include "platform/coded_line.h"
#include "platform/uart8250.h"

namespace {

constexpr std::uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDont = 254;
constexpr std::uint8_t kBinary = 0, kCr = 13, kLf = 10;

std::string Reference(std::string_view bytes, bool relay) {
  bool binary = relay;
  enum class State { kData, kIac, kOption, kSbOption, kSb, kSbIac } state = State::kData;
  std::uint8_t verb = 0;
  bool after_cr = false;
  std::string data;
  for (char ch : bytes) {
    auto c = static_cast<std::uint8_t>(ch);
    auto emit = [&](std::uint8_t b) {
      bool was_cr = after_cr;
      after_cr = b == kCr;
      if (!binary && was_cr && (b == 0 || b == kLf)) {
        after_cr = false;
        return;
      }
      if (!relay && b == kLf && !was_cr) b = kCr;
      data += static_cast<char>(b);
    };
    auto command = [&](std::uint8_t b) {
      if (b == kIac) {
        emit(kIac);
        state = State::kData;
      } else if (b >= kWill) {
        verb = b;
        state = State::kOption;
      } else if (b == kSb) {
        state = State::kSbOption;
      } else {
        state = State::kData;
      }
    };
    switch (state) {
      case State::kData:
        if (c == kIac) {
          state = State::kIac;
        } else {
          emit(c);
        }
        break;
      case State::kIac:
        command(c);
        break;
      case State::kOption:
        if (c == kBinary && (verb == kWill || verb == kWont) && binary != (verb == kWill)) {
          binary = verb == kWill;
          after_cr = false;
        }
        state = State::kData;
        break;
      case State::kSbOption:
        state = State::kSb;
        break;
      case State::kSb:
        if (c == kIac) state = State::kSbIac;
        break;
      case State::kSbIac:
        if (c == kSe) {
          state = State::kData;
        } else if (c == kIac) {
          state = State::kSb;
        } else {
          command(c);
        }
        break;
    }
  }
  return data;
}

// Nothing but whole negotiations (IAC, one of WILL/WONT/DO/DONT, an
// option), and on the door's line the answer to AYT, with GA after it.
void CheckOnlyAnswers(std::string_view sent) {
  static constexpr std::string_view kHere = "\r\n[Listara is here]\r\n";
  static constexpr std::string_view kGoAhead = "\xff\xf9";
  for (std::size_t i = 0; i < sent.size();) {
    if (sent.substr(i).starts_with(kHere)) {
      i += kHere.size();
    } else if (sent.substr(i).starts_with(kGoAhead)) {
      i += kGoAhead.size();
    } else {
      if (i + 3 > sent.size()) std::abort();
      auto verb = static_cast<std::uint8_t>(sent[i + 1]);
      if (static_cast<std::uint8_t>(sent[i]) != kIac || verb < kWill || verb > kDont) std::abort();
      i += 3;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bool relay = data[0] & 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string expected = Reference(bytes, relay);

  std::string got, answers;
  if (relay) {
    platform::TelnetCodec codec(platform::TelnetCodec::Role::kRelay, platform::TelnetState::Agreed());
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t burst = std::min<std::size_t>(1 + static_cast<unsigned char>(bytes[at]) % 40, bytes.size() - at);
      codec.FromPeer(bytes.substr(at, burst), got, answers);
      at += burst;
    }
  } else {
    std::uint64_t now = 0;
    auto memory = std::make_unique<platform::MemoryLine>([&now] { return now; });
    platform::MemoryLine* caller = memory.get();
    std::unique_ptr<platform::SerialLine> line = platform::CodeLine(std::move(memory), {.telnet = true});
    platform::Uart8250 uart(*line, [&now] { return now; });
    auto drain = [&] {
      ++now;
      line->Poll();
      uart.Update();
      while (uart.Read(platform::Uart8250::kLineStatus) & platform::Uart8250::kLsrDataReady)
        got += static_cast<char>(uart.Read(platform::Uart8250::kData));
    };
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t burst = std::min<std::size_t>(1 + static_cast<unsigned char>(bytes[at]) % 40, bytes.size() - at);
      caller->Deliver(bytes.substr(at, burst));
      at += burst;
      drain();
    }
    for (int i = 0; i < 4 && caller->Pending() > 0; ++i) drain();
    answers = caller->Sent();
  }
  if (got != expected) std::abort();
  if (relay && answers.find("Listara") != std::string::npos) std::abort();
  CheckOnlyAnswers(answers);
  return 0;
}
