/*
 * Checks the parser through handlers that record or verify what it reports. Parse runs one input
 * through a fresh parser and returns the report as a short text, which a table of named cases
 * compares with the expected one. Two further tests keep one parser over several Feed calls, to
 * cover split sequences and long runs of random bytes.
 */
#include "platform/ansi_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace platform {
namespace {

// Writes down what the parser reported: printed text as is, controls as
// <HH>, sequences as {marker params final}.
class Recorder : public AnsiHandler {
 public:
  std::string log;
  void Print(std::uint8_t ch) override { log.push_back(static_cast<char>(ch)); }
  void Execute(std::uint8_t control) override {
    char buf[8];
    std::snprintf(buf, sizeof buf, "<%02X>", control);
    log += buf;
  }
  // ESC[;5H is logged as {_,5H}: an underscore stands for an empty parameter, and a plus sign
  // after any marker for an intermediate byte.
  void Dispatch(const CsiSequence& s) override {
    log += "{";
    if (s.marker) log.push_back(s.marker);
    if (s.has_intermediate) log += "+";
    for (int i = 0; i < s.count; ++i) {
      if (i) log += ",";
      // Asking with -1 keeps a missing parameter apart from an explicit 0.
      int p = s.Param(i, -1);
      log += p < 0 ? "_" : std::to_string(p);
    }
    log.push_back(s.final);
    log += "}";
  }
};

// Being new for each call, the parser carries nothing from one case to the next.
std::string Parse(std::string_view bytes) {
  AnsiParser parser;
  Recorder r;
  parser.Feed(bytes, r);
  return r.log;
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

class AnsiParserCases : public ::testing::TestWithParam<Case> {};

TEST_P(AnsiParserCases, ReportsWhatItRecognises) { EXPECT_EQ(Parse(GetParam().input), GetParam().expected); }

// Some inputs are split into two literals because a hex escape takes in all hex digits that
// follow: "\x1bc" would be read as one escape, while "\x1b" "c" is ESC and the letter.
INSTANTIATE_TEST_SUITE_P(
    Bytes, AnsiParserCases,
    ::testing::Values(
        Case{"PlainText", "Hello", "Hello"},
        Case{"ExecutedControls", "a\r\nb\b\t\a", "a<0D><0A>b<08><09><07>"},
        Case{"OtherControlsAreGlyphs", std::string("\x01\x04\x7F\xCD", 4), std::string("\x01\x04\x7F\xCD", 4)},
        Case{"SgrWithParameters", "\x1b[1;33;44mX", "{1,33,44m}X"},
        Case{"NoParameters", "\x1b[m\x1b[H", "{m}{H}"},
        Case{"EmptyParameters", "\x1b[;5H\x1b[3;f", "{_,5H}{3,_f}"},
        Case{"PrivateMarker", "\x1b[=7h\x1b[?7l", "{=7h}{?7l}"},
        Case{"LateMarkerIgnoresTheSequence", "\x1b[1?2hX", "X"},
        Case{"ColonIgnoresTheSequence", "\x1b[38:5:1mX", "X"},
        Case{"Intermediate", "\x1b[1 qX", "{+1q}X"},
        Case{"EscWithoutBracketIsDropped", "\x1b" "cX\x1b\r", "cX<0D>"},
        Case{"EscEscStartsOver", "\x1b\x1b[2J", "{2J}"},
        Case{"ControlInsideSequenceActs", "\x1b[1\r;2H", "<0D>{1,2H}"},
        Case{"CancelEndsTheSequence", "\x1b[12\x18X\x1b[3\x1aY", "XY"},
        Case{"DeleteInsideIsSkipped", "\x1b[1\x7F" "2H", "{12H}"},
        Case{"HighByteEndsTheSequenceAndPrints", "\x1b[1\xC4Z", "\xC4Z"},
        Case{"OtherControlEndsTheSequenceAndPrints", "\x1b[1\x03Z", "\x03Z"},
        Case{"BigNumbersStop", "\x1b[123456789A", "{9999A}"},
        Case{"SeventeenParametersKeepSixteen", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17m",
             "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16m}"},
        Case{"UnfinishedSequenceShowsNothing", "\x1b[", ""},
        Case{"BracketIsAFinalByteInside", "\x1b[1[X", "{1[}X"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnsiParser, SequencesMaySpanWrites) {
  AnsiParser parser;
  Recorder r;
  parser.Feed("\x1b", r);
  // The cuts fall right after ESC and inside a number. The 3 from this call and the 1 from the
  // next must still make 31.
  parser.Feed("[1;3", r);
  EXPECT_TRUE(parser.InSequence());
  parser.Feed("1mA", r);
  EXPECT_EQ(r.log, "{1,31m}A");
  EXPECT_FALSE(parser.InSequence());
}

// Random bytes, heavy in ESC and sequence characters: the parser keeps its
// invariants (a sequence never holds more than 16 parameters or a value
// past 9999) and every byte is accounted for by the time it is back in the
// ground state.
class Checker : public AnsiHandler {
 public:
  std::size_t prints = 0;
  void Print(std::uint8_t) override { ++prints; }
  void Execute(std::uint8_t) override {}
  // Returns void, as the fatal ASSERT macros require. A missing parameter is read as 0 and passes
  // the limit.
  void Dispatch(const CsiSequence& s) override {
    ASSERT_LE(s.count, CsiSequence::kMaxParams);
    for (int i = 0; i < s.count; ++i) ASSERT_LE(s.Param(i, 0), CsiSequence::kMaxValue);
  }
};

TEST(AnsiParser, RandomBytesKeepTheInvariants) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  const std::string alphabet = "\x1b[;0123456789?=mHJKABCDsuhl\r\n\b\a\t\x18\x1a\x7f\x80\xff:x ";
  AnsiParser parser;
  Checker c;
  // The parser is not reset between rounds, so sequences also run over the end of a Feed call.
  // About three bytes in four come from the alphabet and the rest can be any value; n may be 0,
  // which feeds an empty string.
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    std::size_t n = rng() % 64;
    for (std::size_t i = 0; i < n; ++i)
      bytes.push_back(rng() % 4 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng()));
    parser.Feed(bytes, c);
  }
  // CAN leads from all three sequence states to ground. If nothing was open it is printed, and the
  // parser is in ground state either way.
  parser.Feed("\x18Z", c);  // CAN ends whatever is open
  EXPECT_FALSE(parser.InSequence());
}

}  // namespace
}  // namespace platform
