// The coded line over an in-memory line: the telnet protocol and the UTF-8
// screen between the UART and the caller, alone and under the serial
// driver on the simulated machine.
#include "platform/coded_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/serial.h"
#include "platform/serial_hardware.h"
#include "platform/serial_line_memory.h"
#include "platform/sim_machine.h"
#include "tests/support/sim_harness.h"

namespace platform {
namespace {

const std::string kOffers("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12);

std::uint64_t now_ms = 0;

struct Lines {
  explicit Lines(LineCoding coding) {
    auto memory = std::make_unique<MemoryLine>([] { return now_ms; });
    caller = memory.get();
    line = CodeLine(std::move(memory), coding);
  }
  std::string Received() {
    std::string got;
    line->Poll();
    while (std::optional<std::uint8_t> b = line->Receive()) got += static_cast<char>(*b);
    return got;
  }
  MemoryLine* caller;  // the caller's side, beneath the coding
  std::unique_ptr<SerialLine> line;
};

TEST(CodedLine, NothingToCodeGivesTheLineItself) {
  auto memory = std::make_unique<MemoryLine>([] { return now_ms; });
  SerialLine* raw = memory.get();
  EXPECT_EQ(CodeLine(std::move(memory), {}).get(), raw);
}

TEST(CodedLine, TelnetOffersAtOnceAndKeepsTheLinesKind) {
  auto memory = std::make_unique<MemoryLine>([] { return now_ms; });
  memory->SetKind(LineKind::kSocket);
  MemoryLine* caller = memory.get();
  auto line = CodeLine(std::move(memory), {.telnet = true});
  EXPECT_EQ(caller->Sent(), kOffers);
  EXPECT_EQ(line->Kind(), LineKind::kSocket);
  EXPECT_TRUE(line->CarriesTelnet());
  caller->SetCarrier(false);
  EXPECT_FALSE(line->Modem().carrier);
}

// A connection negotiated already (listara-call in front of a BBS): the
// line offers nothing again and codes as the options stand, here binary
// both ways, so a CR goes out alone and a caller's CR NUL stays two bytes.
TEST(CodedLine, ALineWhoseOptionsStandAlreadyOffersNothingAgain) {
  Lines l({.telnet = true, .telnet_state = TelnetState::Agreed()});
  EXPECT_EQ(l.caller->Sent(), "");
  EXPECT_TRUE(l.line->Send('\r'));
  EXPECT_TRUE(l.line->Send('x'));
  EXPECT_EQ(l.caller->Sent(), "\rx");
  l.caller->Deliver(std::string("\r\0", 2));
  EXPECT_EQ(l.Received(), std::string("\r\0", 2));
  EXPECT_EQ(l.line->HandOver(), TelnetState::Agreed().Text());
}

TEST(CodedLine, CallersNegotiationIsAnsweredAndNeverReceived) {
  Lines l({.telnet = true});
  l.caller->TakeSent();
  l.caller->Deliver("\xff\xfd\x18" "1\xff\xff");
  EXPECT_EQ(l.Received(), "1\xff");
  EXPECT_EQ(l.caller->Sent(), "\xff\xfc\x18");  // WONT TERMINAL-TYPE
}

// One byte from the UART may be two on the line: the line takes the next
// byte only when all of the one before has gone, so a stalled line holds
// the UART back instead of losing anything.
TEST(CodedLine, AnEscapedByteHoldsTheNextUntilItHasGoneWhole) {
  Lines l({.telnet = true});
  l.caller->TakeSent();
  EXPECT_TRUE(l.line->Send(0xFF));
  l.caller->Stall(true);
  EXPECT_TRUE(l.line->Send(0xFF));  // taken: the line beneath refused its bytes
  EXPECT_FALSE(l.line->Send('x'));
  l.caller->Stall(false);
  EXPECT_TRUE(l.line->Send('x'));  // what was held goes first
  EXPECT_EQ(l.caller->Sent(), "\xff\xff\xff\xff" "x");
}

struct ScreenCase {
  const char* name;
  LineCoding coding;
  std::string door;
  std::string wire;
};

class Screen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(Screen, DoorBytesAsTheCallerGetsThem) {
  Lines l(GetParam().coding);
  l.caller->TakeSent();
  for (char c : GetParam().door) ASSERT_TRUE(l.line->Send(static_cast<std::uint8_t>(c)));
  EXPECT_EQ(l.caller->Sent(), GetParam().wire);
}

INSTANTIATE_TEST_SUITE_P(
    CodedLine, Screen,
    ::testing::Values(
        // Block letters, box lines and the shade; controls and ANSI unchanged.
        ScreenCase{"Utf8", {.utf8 = true}, "\xdb\xdf\xdc\xc9\xcd\xbb\xb0\x1b[1mA\r\n\x13",
                   "\xe2\x96\x88\xe2\x96\x80\xe2\x96\x84\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xe2\x96\x91\x1b[1mA\r\n\x13"},
        // FFh is a no-break space in code page 437: no IAC left to double.
        ScreenCase{"Utf8OverTelnet", {.telnet = true, .utf8 = true}, "\xff\x82", "\xc2\xa0\xc3\xa9"},
        ScreenCase{"TelnetAlone", {.telnet = true}, "\xff\xdb", "\xff\xff\xdb"}),
    [](const auto& info) { return std::string(info.param.name); });

// The raw line's rule: while the driver holds RTS low, a line without a
// modem of its own hands the UART none of the caller's bytes, decoded or
// not; a modem's tty leaves the pausing to the modem.
struct HoldCase {
  const char* name;
  LineKind kind;
  bool held;
};

class RtsHold : public ::testing::TestWithParam<HoldCase> {};

TEST_P(RtsHold, CallersBytesWaitWhileRtsIsLow) {
  auto memory = std::make_unique<MemoryLine>([] { return now_ms; });
  memory->SetKind(GetParam().kind);
  MemoryLine* caller = memory.get();
  auto line = CodeLine(std::move(memory), {.telnet = true});
  caller->Deliver("ab");
  line->Poll();
  line->SetRts(false);
  EXPECT_EQ(caller->rts(), false);
  std::optional<std::uint8_t> byte = line->Receive();
  EXPECT_EQ(byte.has_value(), !GetParam().held);
  line->SetRts(true);
  std::string got = byte ? std::string(1, static_cast<char>(*byte)) : "";
  while (std::optional<std::uint8_t> b = line->Receive()) got += static_cast<char>(*b);
  EXPECT_EQ(got, "ab");
}

INSTANTIATE_TEST_SUITE_P(CodedLine, RtsHold,
                         ::testing::Values(HoldCase{"Socket", LineKind::kSocket, true},
                                           HoldCase{"Pty", LineKind::kPty, true},
                                           HoldCase{"ModemTty", LineKind::kModemTty, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A paste far larger than the driver's receive buffer, in one arrival,
// under the door's own port settings: the driver pauses the caller as its
// buffer fills, and every byte gets through.
TEST(CodedLine, APasteLargerThanTheDriversBufferLosesNothing) {
  testing_support::SimHarness harness;
  SimMachine& machine = harness.machine();
  auto memory = std::make_unique<MemoryLine>([&machine] { return machine.Ticks(); });
  memory->SetKind(LineKind::kSocket);
  memory->HoldInputWhileRtsLow(true);
  MemoryLine* caller = memory.get();
  machine.serial().Attach(1, CodeLine(std::move(memory), {.telnet = true}));
  console::ComInit();
  console::ComPort& port = console::ComPorts[1];
  port.RxSize = 4000;
  port.KeepFlowChars = false;
  ASSERT_TRUE(console::ComOpen(1, 19200, 8, 1, 'N'));
  std::string paste;
  for (int i = 0; i < 30000; ++i) paste += static_cast<char>('a' + i % 26);
  paste += "1";
  caller->Deliver(paste);
  std::string got;
  for (int pass = 0; pass < 100000 && got.size() < paste.size(); ++pass) {
    machine.Delay(1);
    std::uint8_t c = 0;
    while (got.size() < paste.size() && console::ComReadChar(1, c)) got += static_cast<char>(c);
  }
  EXPECT_EQ(port.LineStatus & console::RxOverflowStatus, 0);
  EXPECT_EQ(got.size(), paste.size());
  EXPECT_TRUE(got == paste);
  console::ComClose(1);
}

// The door waits at a prompt: a caller that refused to suppress go-ahead
// gets GA after what it was sent. Before another program takes the line,
// the line's state goes to it as text; a raw line has none to give.
TEST(CodedLine, GoAheadAndHandOver) {
  Lines l({.telnet = true});
  l.caller->Deliver(std::string("\xff\xfe\x03\xff\xfe\x00", 6));  // DONT SGA, DONT BINARY
  l.Received();
  l.caller->TakeSent();
  for (char c : std::string("ok?\r")) ASSERT_TRUE(l.line->Send(static_cast<std::uint8_t>(c)));
  l.line->PromptWaits();
  EXPECT_EQ(l.caller->TakeSent(), std::string("ok?\r\0\xff\xf9", 7));
  l.line->PromptWaits();
  EXPECT_EQ(l.caller->TakeSent(), "");
  EXPECT_EQ(l.line->HandOver(), "echo=asked/off sga=off/off binary=off/asked");
  Lines raw({.utf8 = true});
  EXPECT_EQ(raw.line->HandOver(), "");
}

// XON and XOFF are the caller's data bytes: the driver acts on the decoded
// stream, so one inside a subnegotiation holds nothing.
TEST(CodedLine, FlowControlActsOnTheCallersDataOnly) {
  testing_support::SimHarness harness;
  SimMachine& machine = harness.machine();
  auto memory = std::make_unique<MemoryLine>([&machine] { return machine.Ticks(); });
  MemoryLine* caller = memory.get();
  machine.serial().Attach(1, CodeLine(std::move(memory), {.telnet = true}));
  console::ComInit();
  console::ComPort& port = console::ComPorts[1];
  port.HonourXonXoff = true;
  port.KeepFlowChars = false;
  ASSERT_TRUE(console::ComOpen(1, 19200, 8, 1, 'N'));

  caller->Deliver("\xff\xfa\x18\x13\xff\xf0");  // IAC SB TERMINAL-TYPE XOFF IAC SE
  machine.Delay(5);
  EXPECT_FALSE(port.XoffReceived);
  caller->Deliver("\x13");
  machine.Delay(5);
  EXPECT_TRUE(port.XoffReceived);
  caller->TakeSent();
  console::ComSendChar(1, 'a');
  machine.Delay(5);
  EXPECT_EQ(caller->Sent(), "");
  caller->Deliver("\xff\xf1\x11");  // IAC NOP XON
  machine.Delay(5);
  EXPECT_EQ(caller->Sent(), "a");
  std::uint8_t c = 0;
  EXPECT_FALSE(console::ComReadChar(1, c));  // none of it was a key
  console::ComClose(1);
}

}  // namespace
}  // namespace platform
