/*
 * Feeds telnet bytes through TelnetCodec in both directions and compares the results with exact
 * strings. A table of caller rows drives FromPeer, which gives the data and the answers; a smaller
 * table drives ToPeer with the door's bytes. Every test builds its own codec, so no negotiation
 * carries over from one row to the next. Where offers are made, Offer runs before the caller's
 * bytes go in.
 */
#include "platform/telnet_codec.h"

#include <gtest/gtest.h>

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

// The caller's bytes, read by read, after the door's offers: what reaches
// the door as data, and what the codec answers.
struct FromCaller {
  // Becomes the last part of the test's name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> reads;
  std::string data;
  std::string answers;
  TelnetCodec::Start start = TelnetCodec::Start::kNew;
};

class CallerBytes : public ::testing::TestWithParam<FromCaller> {};

TEST_P(CallerBytes, DataAndAnswers) {
  const FromCaller& c = GetParam();
  TelnetCodec codec(c.start);
  std::string offers;
  // A codec started as kAgreed makes no offers here; it has to treat the options as settled from
  // the first byte.
  if (c.start == TelnetCodec::Start::kNew) codec.Offer(offers);
  std::string data, answers;
  // The same two strings go to every read, so FromPeer must append: the reads "a" IAC and IAC "b"
  // have to add up to a, FFh, b.
  for (const std::string& read : c.reads) codec.FromPeer(read, data, answers);
  EXPECT_EQ(data, c.data);
  EXPECT_EQ(answers, c.answers);
}

// Three opening bytes, 20000 of payload and two closing ones: all 20005 must vanish, and only what
// follows them is data.
const std::string kBigSubnegotiation = kIac + kSb + kTtype + std::string(20000, 'q') + kIac + kSe;

// Strings with a NUL carry their length, since a plain literal would stop there, and literals are
// split after \xff where the escape would otherwise take in the b. The last CR in CrAloneStaysCr
// must come out with nothing behind it, so a CR is passed on at once and a NUL or LF after it is
// dropped: the reads CR, NUL, CR, LF give two CRs. After refusals binary is off, so CR LF still
// folds to CR.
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
        FromCaller{"LfAndNulWithoutCrStay", {std::string("\n\0", 2)}, std::string("\n\0", 2), ""},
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
        FromCaller{"CallersOwnSuppressGoAheadTaken", {kIac + kWill + kSga}, "", kIac + kDo + kSga},
        FromCaller{"CallersEchoRefused", {kIac + kWill + kEcho}, "", kIac + kDont + kEcho},
        FromCaller{"SubnegotiationSplitAcrossReads",
                   {"a" + kIac + kSb, kTtype + std::string(1, '\0') + "xte", "rm" + kIac, kSe + "b"},
                   "ab",
                   ""},
        FromCaller{"SubnegotiationWithIacIacInside", {kIac + kSb + kNaws + kIac + kIac + "\x01" + kIac + kSe + "z"}, "z", ""},
        // An IAC that begins another command ends the subnegotiation.
        FromCaller{"SubnegotiationCutShortByACommand", {kIac + kSb + kTtype + "xx" + kIac + "\xf6" "y"}, "y", ""},
        FromCaller{"EnvironSubnegotiationCutShortByACommand",
                   {kIac + kSb + "\x27" + std::string(2, '\0') + "A" + kIac + std::string(1, '\0') + "ex"},
                   "ex",
                   ""},
        FromCaller{"SubnegotiationPastLibtelnetsBuffer", {kBigSubnegotiation + "z"}, "z", ""},
        FromCaller{"AytIpBrkNopAreNeverKeys",
                   {kIac + "\xf6" + kIac + "\xf4" + kIac + "\xf3" + kIac + "\xf1" + "k"},
                   "k",
                   ""},
        FromCaller{"CommandWithAnUnknownCodeIsNoKey", {kIac + "Ab"}, "b", ""},
        // Compression was never agreed: what follows is not inflated.
        FromCaller{"CompressionStartIgnored", {kIac + kSb + "\x56" + kIac + kSe + "hello"}, "hello", ""},
        // DSZ's turn on the line: the options are taken as agreed, so late
        // answers are not answered again, and bytes pass as binary.
        FromCaller{"AgreedTakesLateAnswersQuietly",
                   {kAgreed + std::string("\r\0", 2)},
                   std::string("\r\0", 2),
                   "",
                   TelnetCodec::Start::kAgreed},
        FromCaller{"AgreedStillRefusesOthers",
                   {kIac + kDo + kTtype + "x"},
                   "x",
                   kIac + kWont + kTtype,
                   TelnetCodec::Start::kAgreed}),
    [](const auto& info) { return std::string(info.param.name); });

struct ToCaller {
  const char* name;
  std::string door;
  std::string wire;
};

class DoorBytes : public ::testing::TestWithParam<ToCaller> {};

TEST_P(DoorBytes, OnlyFFIsDoubled) {
  TelnetCodec codec;
  std::string wire;
  // Nothing has been negotiated on this codec, so the escaping must not depend on it: the five
  // bytes a, FF, b, FF, FF become eight.
  codec.ToPeer(GetParam().door, wire);
  EXPECT_EQ(wire, GetParam().wire);
}

INSTANTIATE_TEST_SUITE_P(Telnet, DoorBytes,
                         ::testing::Values(ToCaller{"Text", "Menu\r\n", "Menu\r\n"},
                                           ToCaller{"FFDoubled", "a\xff" "b\xff\xff", "a\xff\xff" "b\xff\xff\xff\xff"},
                                           ToCaller{"CrNulAndControlsUnchanged", std::string("\r\0\x13\x11\x1b[0m\xf0", 9),
                                                    std::string("\r\0\x13\x11\x1b[0m\xf0", 9)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every byte value from the caller, escaped as a telnet client sends data:
// each comes out once, in order.
TEST(TelnetCodec, EveryByteValueOfBinaryDataComesThrough) {
  std::string sent, wire;
  // The counter is an int, since an unsigned char would wrap to 0 and never reach 256.
  for (int i = 0; i < 256; ++i) sent += static_cast<char>(i);
  for (char c : sent) wire += c == '\xff' ? kIac + kIac : std::string(1, c);
  TelnetCodec codec;
  std::string offers, data, answers;
  codec.Offer(offers);
  codec.FromPeer(kAgreed, data, answers);
  // Reading one byte at a time puts the two IACs of the escaped FFh in different calls, so the
  // codec must remember the first.
  for (char c : wire) codec.FromPeer(std::string(1, c), data, answers);
  EXPECT_EQ(data, sent);
  EXPECT_EQ(answers, "");
}

}  // namespace
}  // namespace platform
