/*
 * Pins the error texts, the centring and the complete fatal report, from console layout to exit
 * code. The text tests call the helpers directly. The report tests run FatalIoReport inside a
 * simulated machine, because it ends the program, and then inspect what that machine recorded.
 */
#include "hostdata/io_errors.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/speaker.h"
#include "tests/support/sim_harness.h"

namespace hostdata {
namespace {

// The rows take both ends of each reserved range, 37 to 49 and 73 to 79, and codes in the gaps,
// such as 89, 99 and 163, that must fall to the default.
TEST(IoErrors, Texts) {
  const std::string kDefault = "Unknown error occurred - save number! ";
  struct Case {
    std::int32_t code;
    std::string text;
  } cases[] = {
      {0, "(0) No Error Occurred"},
      {2, "(2) File not found"},
      {20, "(20) Unknow unit"},
      {87, "(87) Inavlid parameter"},
      {37, "(37) Reserved error code"},
      {49, "(49) Reserved error code"},
      {73, "(73) Reserved error code"},
      {79, "(79) Reserved error code"},
      {81, "(81) Reserved error code"},
      {89, "(89) " + kDefault},
      {99, "(99) " + kDefault},
      {101, "(101) Disk Write Error"},
      {153, "(153) Unknown command"},
      {163, "(163) " + kDefault},
      {65538, "(65538) File not found"},
      {-32000, "(-3200) " + kDefault},
      {-252, "(-252) " + kDefault},
      {255, "(255) File disappeared"},
  };
  for (const Case& c : cases) EXPECT_EQ(IoErrorText(c.code), c.text) << c.code;
}

TEST(IoErrors, CentrePadAndTrimUpper) {
  EXPECT_EQ(CentrePad(0), std::string(25, ' '));
  EXPECT_EQ(CentrePad(48), " ");
  EXPECT_EQ(CentrePad(49), "");
  EXPECT_EQ(CentrePad(50), "");
  EXPECT_EQ(CentrePad(35), std::string(7, ' '));
  EXPECT_EQ(TrimUpper("  c:\\sf\\x  "), "C:\\SF\\X");
}

class FatalReport : public ::testing::Test {
 protected:
  // The framework builds a new fixture for each test, so console, tones and clock start afresh.
  testing_support::SimHarness sim;
};

// The title has 35 characters, hence 7 blanks; "(2) File not found" has 18, hence 16.
TEST_F(FatalReport, LayoutSirenAndExitCode) {
  int code = sim.Run([] { FatalIoReport("Attempted to open C:\\SF\\SFFAREA.DAT", 2); });
  EXPECT_EQ(code, 2);
  const std::string frame = "------- An Unexpected IOError Has Occurred -------";
  EXPECT_EQ(sim.Console(), "\r\n" + frame + "\r\n\r\n" + std::string(7, ' ') +
                               "Attempted to open C:\\SF\\SFFAREA.DAT\r\n" + std::string(16, ' ') +
                               "(2) File not found\r\n\r\n" + frame + "\r\n\r\n");
  // Three rounds of four sweeps of 1,761 tones each, then silence.
  const std::vector<std::uint16_t>& calls = sim.machine().tones().Calls();
  // Must hold before the indexing below: 21,132 tones plus the closing silence.
  ASSERT_EQ(calls.size(), 3u * 4 * 1761 + 1);
  EXPECT_EQ(calls[0], 1760);
  // Index 1760 ends the first rising sweep and 1761 starts the falling one, so the top tone
  // appears twice.
  EXPECT_EQ(calls[1760], 3520);
  EXPECT_EQ(calls[1761], 3520);
  EXPECT_EQ(calls.back(), 0);
  EXPECT_GE(sim.machine().Ticks(), 500u);
}

TEST_F(FatalReport, TitleIsCentredByItsTrimmedLengthButWrittenAsGiven) {
  sim.Run([] { FatalIoReport("  ab  ", 5); });
  EXPECT_NE(sim.Console().find("\r\n" + std::string(24, ' ') + "  ab  \r\n"), std::string::npos);
}

// -252 is 0xFF04 in 16 bits, and 0x04 is what remains.
TEST_F(FatalReport, NegativeStatusEndsWithItsLowByte) {
  EXPECT_EQ(sim.Run([] { FatalIoReport("x", -252); }), 4);
}

}  // namespace
}  // namespace hostdata
