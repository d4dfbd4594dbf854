#include "platform/telnet_codec.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

const std::string kIac = "\xff";
const std::string kSe = "\xf0", kSb = "\xfa", kWill = "\xfb", kWont = "\xfc", kDo = "\xfd", kDont = "\xfe";
// A plain "\0" literal would convert to an empty string, so the NUL option code is built with an
// explicit count.
const std::string kBinary = std::string(1, '\0'), kEcho = "\x01", kSga = "\x03", kTtype = "\x18", kNaws = "\x1f";
const std::string kOffers = kIac + kWill + kEcho + kIac + kWill + kSga + kIac + kWill + kBinary + kIac + kDo + kBinary;
// The caller agrees to all of it.
const std::string kAgreed = kIac + kDo + kEcho + kIac + kDo + kSga + kIac + kDo + kBinary + kIac + kWill + kBinary;

TEST(TelnetCodec, OffersEchoSuppressGoAheadAndBinaryBothWays) {
  TelnetCodec codec;
  std::string wire;
  codec.Offer(wire);
  EXPECT_EQ(wire, kOffers);
  // An offer is not yet an agreement: the caller's side counts as binary only after the caller has
  // answered.
  EXPECT_FALSE(codec.PeerSendsBinary());
}

// The caller's bytes, read by read, after the door's offers (or, with a
// state, on a line another program left there): what reaches the door as
// data, and what the codec answers.
struct FromCaller {
  const char* name;
  std::vector<std::string> reads;
  std::string data;
  std::string answers;
  TelnetCodec::Role role = TelnetCodec::Role::kDoor;
  std::optional<TelnetState> start;
  std::string door_text;  // what the door had sent before
};

class CallerBytes : public ::testing::TestWithParam<FromCaller> {};

TEST_P(CallerBytes, DataAndAnswers) {
  const FromCaller& c = GetParam();
  std::unique_ptr<TelnetCodec> codec =
      c.start ? std::make_unique<TelnetCodec>(c.role, *c.start) : std::make_unique<TelnetCodec>(c.role);
  std::string offers;
  if (!c.start) codec->Offer(offers);
  codec->ToPeer(c.door_text, offers);
  std::string data, answers;
  for (const std::string& read : c.reads) codec->FromPeer(read, data, answers);
  EXPECT_EQ(data, c.data);
  EXPECT_EQ(answers, c.answers);
}

const std::string kBigSubnegotiation = kIac + kSb + kTtype + std::string(20000, 'q') + kIac + kSe;
const std::string kAyt = kIac + "\xf6", kDm = kIac + "\xf2", kGa = kIac + "\xf9";
const std::string kHere = "\r\n[Listara is here]\r\n";
const auto kRelay = TelnetCodec::Role::kRelay;

INSTANTIATE_TEST_SUITE_P(
    Telnet, CallerBytes,
    ::testing::Values(
        FromCaller{"PlainText", {"1?q"}, "1?q", ""},
        FromCaller{"IacIacIsOneFF", {"a" + kIac + kIac + "b"}, "a\xff" "b", ""},
        FromCaller{"IacIacSplitAcrossReads", {"a" + kIac, kIac + "b"}, "a\xff" "b", ""},
        FromCaller{"CrNulIsOneCr", {std::string("1\r\0" "2", 4)}, "1\r2", ""},
        FromCaller{"CrLfIsOneCr", {"1\r\n2"}, "1\r2", ""},
        FromCaller{"CrAloneStaysCr", {"1\r2\r"}, "1\r2\r", ""},
        FromCaller{"CrNulSplitAcrossReads", {"\r", std::string(1, '\0'), "\r", "\n"}, "\r\r", ""},
        FromCaller{"NulWithoutCrStays", {std::string("a\0", 2)}, std::string("a\0", 2), ""},
        // A client that sends its Enter as a LF alone: each is one Enter.
        FromCaller{"LfAloneIsEnter", {"1\n", "\n\n"}, "1\r\r\r", ""},
        FromCaller{"LfAloneIsEnterInBinary", {kAgreed + "1\n"}, "1\r", ""},
        FromCaller{"LfAloneStaysForAProgram", {"1\n"}, "1\n", "", kRelay, TelnetState::Agreed()},
        // Once the caller sends binary, bytes pass as they are.
        FromCaller{"BinaryPassesCrNulAndCrLf",
                   {kAgreed + std::string("\r\0\r\n", 4)},
                   std::string("\r\0\r\n", 4),
                   ""},
        FromCaller{"AnswersToTheOffersAreNotAnswered", {kAgreed + "x"}, "x", ""},
        FromCaller{"RefusalsToTheOffersAreNotAnswered",
                   {kIac + kDont + kEcho + kIac + kDont + kSga + kIac + kDont + kBinary + kIac + kWont + kBinary + "\r\n"},
                   "\r",
                   ""},
        FromCaller{"UnknownOptionsRefused",
                   {kIac + kWill + kTtype + kIac + kWill + kNaws + kIac + kDo + kNaws + "k"},
                   "k",
                   kIac + kDont + kTtype + kIac + kDont + kNaws + kIac + kWont + kNaws},
        FromCaller{"EachRequestRefusedOnce", {kIac + kWill + kNaws, kIac + kWill + kNaws}, "", kIac + kDont + kNaws + kIac + kDont + kNaws},
        FromCaller{"CallersOwnSuppressGoAheadTaken", {kIac + kWill + kSga}, "", kIac + kDo + kSga},
        FromCaller{"CallersEchoRefused", {kIac + kWill + kEcho}, "", kIac + kDont + kEcho},
        // An option agreed and then turned off is acknowledged; one asked
        // for again after a refusal is agreed.
        FromCaller{"BinaryTurnedOffIsAcknowledged", {kAgreed + kIac + kDont + kBinary + kIac + kWont + kBinary}, "",
                   kIac + kWont + kBinary + kIac + kDont + kBinary},
        FromCaller{"EchoAskedForAfterARefusal", {kIac + kDont + kEcho, kIac + kDo + kEcho}, "", kIac + kWill + kEcho},
        FromCaller{"SubnegotiationSplitAcrossReads",
                   {"a" + kIac + kSb, kTtype + std::string(1, '\0') + "xte", "rm" + kIac, kSe + "b"},
                   "ab",
                   ""},
        FromCaller{"SubnegotiationWithIacIacInside", {kIac + kSb + kNaws + kIac + kIac + "\x01" + kIac + kSe + "z"}, "z", ""},
        // An IAC that begins another command ends the subnegotiation.
        FromCaller{"SubnegotiationCutShortByACommand", {kIac + kSb + kTtype + "xx" + kIac + "\xf6" "y"}, "y", kHere},
        FromCaller{"EnvironSubnegotiationCutShortByACommand",
                   {kIac + kSb + "\x27" + std::string(2, '\0') + "A" + kIac + std::string(1, '\0') + "ex"},
                   "ex",
                   ""},
        FromCaller{"SubnegotiationPastLibtelnetsBuffer", {kBigSubnegotiation + "z"}, "z", ""},
        FromCaller{"IpBrkNopGaAreNeverKeys",
                   {kIac + "\xf4" + kIac + "\xf3" + kIac + "\xf1" + kGa + "k"},
                   "k",
                   ""},
        FromCaller{"CommandWithAnUnknownCodeIsNoKey", {kIac + "Ab"}, "b", ""},
        // A Synch: the data mark, whole or split, leaves no byte behind.
        FromCaller{"SynchIsNoKey", {"a" + kDm + "b"}, "ab", ""},
        FromCaller{"SynchSplitAcrossReads", {"a" + kIac, "\xf2" "b"}, "ab", ""},
        // Are you there? A line on the caller's screen, then the line the
        // caller was on, again; GA after it for a caller that waits for it.
        FromCaller{"AreYouThereAnsweredOnScreen", {kAyt}, "", kHere},
        FromCaller{"AreYouThereShowsThePromptAgain", {"1" + kAyt + "2"}, "12", kHere + "ENTER CHOICE? ", {}, {},
                   "\r\nMenu\r\nENTER CHOICE? "},
        FromCaller{"AreYouThereAndGoAhead", {kIac + kDont + kSga + kAyt}, "", kHere + "ok? " + kGa, {}, {}, "ok? "},
        FromCaller{"AreYouThereInATransferIsNotAnswered", {kAyt + "x"}, "x", "", kRelay, TelnetState::Agreed()},
        // Compression was never agreed: what follows is not inflated.
        FromCaller{"CompressionStartIgnored", {kIac + kSb + "\x56" + kIac + kSe + "hello"}, "hello", ""},
        // Another program's turn on the line: the options stand as they
        // were left, so late answers are not answered again.
        FromCaller{"AgreedTakesLateAnswersQuietly",
                   {kAgreed + std::string("\r\0", 2)},
                   std::string("\r\0", 2),
                   "",
                   kRelay,
                   TelnetState::Agreed()},
        FromCaller{"AgreedStillRefusesOthers", {kIac + kDo + kTtype + "x"}, "x", kIac + kWont + kTtype, kRelay,
                   TelnetState::Agreed()},
        FromCaller{"HandedOverAskedOffersAnsweredLate",
                   {kIac + kDo + kBinary + kIac + kWill + kBinary + std::string("\r\0", 2)},
                   std::string("\r\0", 2),
                   "",
                   kRelay,
                   *TelnetState::FromText("echo=on/off sga=on/off binary=asked/asked")},
        FromCaller{"HandedOverRefusedBinaryDecodesCrNul", {std::string("\r\0\r\n", 4)}, "\r\r", "", kRelay,
                   *TelnetState::FromText("echo=on/off sga=on/off binary=off/off")}),
    [](const auto& info) { return std::string(info.param.name); });

// The door's bytes, write by write, after the caller's answers, with a
// wait for the caller ("") where a prompt waits: what goes on the wire.
// Go-ahead only to a caller that refused to suppress it, once for all the
// output before the wait.
struct ToCaller {
  const char* name;
  std::string answers;  // the caller's, before
  std::vector<std::string> steps;
  std::string wire;
};

class DoorBytes : public ::testing::TestWithParam<ToCaller> {};

TEST_P(DoorBytes, CodedForTheCaller) {
  const ToCaller& c = GetParam();
  TelnetCodec codec;
  std::string offers, data, answers, wire;
  codec.Offer(offers);
  codec.FromPeer(c.answers, data, answers);
  for (const std::string& step : c.steps) {
    if (step.empty()) {
      codec.GoAhead(wire);
    } else {
      codec.ToPeer(step, wire);
    }
  }
  EXPECT_EQ(wire, c.wire);
}

const std::string kRefused = kIac + kDont + kEcho + kIac + kDont + kSga + kIac + kDont + kBinary + kIac + kWont + kBinary;

INSTANTIATE_TEST_SUITE_P(
    Telnet, DoorBytes,
    ::testing::Values(
        ToCaller{"Text", kAgreed, {"Menu\r\n"}, "Menu\r\n"},
        ToCaller{"FFDoubled", kAgreed, {"a\xff" "b\xff\xff"}, "a\xff\xff" "b\xff\xff\xff\xff"},
        ToCaller{"BinaryLeavesCrNulAndControls", kAgreed, {std::string("\r\0\x13\x11\x1b[0m\xf0\r", 10)},
                 std::string("\r\0\x13\x11\x1b[0m\xf0\r", 10)},
        // A caller that does not receive binary: a CR that no LF follows
        // is CR NUL, whether the byte after it comes in the same write or
        // a later one.
        ToCaller{"RefusedBinaryCrIsCrNul", kRefused, {"a\rb\r\n"}, std::string("a\r\0b\r\n", 6)},
        ToCaller{"RefusedBinaryCrThenLfLater", kRefused, {"\r", "\n", "\r", "x"}, std::string("\r\n\r\0x", 5)},
        ToCaller{"RefusedBinaryCrNulFromTheDoor", kRefused, {std::string("\r\0", 2)}, std::string("\r\0\0", 3)},
        ToCaller{"UnansweredBinaryIsNotBinaryYet", "", {"1\r2"}, std::string("1\r\0" "2", 4)},
        // Each direction by its own answer: the caller sends binary but
        // does not receive it.
        ToCaller{"BinaryOneWayOnly", kIac + kWill + kBinary + kIac + kDont + kBinary, {"\rx"}, std::string("\r\0x", 3)},
        ToCaller{"RefusedBinaryFFStillDoubled", kRefused, {"\r\xff"}, std::string("\r\0\xff\xff", 4)},
        ToCaller{"GoAheadWhenRefused", kRefused, {"Menu? ", "", "1", "", ""}, "Menu? " + kGa + "1" + kGa},
        ToCaller{"NoGoAheadWhenAgreed", kAgreed, {"Menu? ", ""}, "Menu? "},
        ToCaller{"NoGoAheadBeforeAnAnswer", "", {"Menu? ", ""}, "Menu? "},
        ToCaller{"NoGoAheadWithoutOutput", kRefused, {""}, ""},
        // The prompt's CR gets its NUL before the command.
        ToCaller{"GoAheadAfterACr", kRefused, {"\r", ""}, std::string("\r\0", 2) + kGa}),
    [](const auto& info) { return std::string(info.param.name); });

// The state as another program gets it, and back.
TEST(TelnetCodec, HandsOverWhereTheOptionsStand) {
  TelnetCodec codec;
  std::string offers, data, answers, wire;
  codec.Offer(offers);
  EXPECT_EQ(codec.State().Text(), "echo=asked/off sga=asked/off binary=asked/asked");
  codec.FromPeer(kIac + kDo + kEcho + kIac + kDont + kSga + kIac + kWill + kBinary + kIac + kWill + kSga, data, answers);
  codec.ToPeer("x\r", wire);
  TelnetState state = codec.HandOver(wire);
  EXPECT_EQ(wire, std::string("x\r\0", 3));  // the CR's NUL before another program's first byte
  EXPECT_EQ(state.Text(), "echo=on/off sga=off/on binary=asked/on");
  EXPECT_EQ(TelnetState::FromText(state.Text()), state);
  EXPECT_EQ(TelnetState::Agreed().Text(), "echo=on/off sga=on/off binary=on/on");
}

TEST(TelnetCodec, StateTextThatIsNotOneIsRefused) {
  for (const char* text : {"", "echo=on/off sga=on/off", "echo=on/off sga=on/off binary=on/maybe",
                           "echo=on/off sga=on/off binary=on/on binary=on/on", "echo=on sga=on/off binary=on/on",
                           "echo=on/off sga=on/off binary=on/on naws=on/on", "echo=on/off  sga=on/off binary=on/on"})
    EXPECT_FALSE(TelnetState::FromText(text).has_value()) << text;
  EXPECT_TRUE(TelnetState::FromText("binary=off/off echo=asked/on sga=on/asked").has_value());
}

// Every byte value from the caller's program, escaped as a telnet client
// sends data: each comes out once, in order.
TEST(TelnetCodec, EveryByteValueOfBinaryDataComesThrough) {
  std::string sent, wire;
  for (int i = 0; i < 256; ++i) sent += static_cast<char>(i);
  for (char c : sent) wire += c == '\xff' ? kIac + kIac : std::string(1, c);
  TelnetCodec codec(TelnetCodec::Role::kRelay);
  std::string offers, data, answers;
  codec.Offer(offers);
  codec.FromPeer(kAgreed, data, answers);
  for (char c : wire) codec.FromPeer(std::string(1, c), data, answers);
  EXPECT_EQ(data, sent);
  EXPECT_EQ(answers, "");
}

}  // namespace
}  // namespace platform
