#include "tools/progress_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace adapters {
namespace {

// What the program writes, and when; what reaches the screen.
struct Write {
  std::uint64_t at_ms;
  std::string bytes;
};

struct FilterCase {
  const char* name;
  std::vector<Write> writes;
  std::string shown;
};

class Progress : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Progress, LinesAlwaysUpdatesAFewASecond) {
  ProgressFilter filter(250);
  std::string shown;
  for (const Write& w : GetParam().writes) shown += filter.Feed(w.bytes, w.at_ms);
  shown += filter.Finish();
  EXPECT_EQ(shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Dsz, Progress,
    ::testing::Values(
        FilterCase{"LinesAsTheyCome", {{0, "Sending: A.ZIP\n"}, {1, "Transfer complete\n"}},
                   "Sending: A.ZIP\nTransfer complete\n"},
        // An update per block, one a millisecond: the first, then one each
        // interval, then the last before the line ends.
        FilterCase{"UpdatesThinnedOut",
                   {{0, "\rBytes Sent: 1024"}, {1, "\rBytes Sent: 2048"}, {2, "\rBytes Sent: 3072"},
                    {260, "\rBytes Sent: 4096"}, {261, "\rBytes Sent: 5120"}, {262, "\r\nTransfer complete\n"}},
                   "\rBytes Sent: 1024\rBytes Sent: 3072\rBytes Sent: 5120\r\nTransfer complete\n"},
        FilterCase{"UpdatesInPiecesAndTogether",
                   {{0, "\rBy"}, {0, "tes 1\rBytes 2\rBytes 3\r"}, {300, "Bytes 4\r"}},
                   "\rBytes 1\rBytes 4"},
        // An error in the middle of the progress comes at once, after the
        // figures as they stood.
        FilterCase{"ErrorAfterTheLatestFigures",
                   {{0, "\rBytes 1"}, {1, "\rBytes 2"}, {2, "\rRetry 0: Got TIMEOUT\n"}},
                   "\rBytes 1\rBytes 2\rRetry 0: Got TIMEOUT\n"},
        FilterCase{"TextLeftWhenTheProgramEnds", {{0, "\rBytes 1\rBytes 2\rcancelled"}}, "\rBytes 1\rBytes 2\rcancelled"}),
    [](const auto& info) { return std::string(info.param.name); });

// A megabyte of updates, as sz writes them for a fast download: what
// reaches the screen does not grow with it.
TEST(ProgressFilterTest, AFastDownloadsUpdatesStaySmall) {
  ProgressFilter filter;
  std::size_t shown = 0;
  std::size_t written = 0;
  for (int block = 0; block < 1024; ++block) {
    std::string update = "\rBytes Sent: " + std::to_string(block * 1024) + "/1048576   BPS:123456   ETA 00:00  ";
    written += update.size();
    shown += filter.Feed(update, static_cast<std::uint64_t>(block) / 4).size();  // 4 blocks a millisecond
  }
  shown += filter.Feed("\r\nTransfer complete\n", 256).size();
  EXPECT_GT(written, 50'000u);
  EXPECT_LT(shown, 400u);
}

}  // namespace
}  // namespace adapters
