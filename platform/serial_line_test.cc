// The buffer the lines hold their bytes in: first in, first out, whatever
// is appended while some still wait, and nothing lost when it moves what
// waits to the front.
#include "platform/serial_line.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(LineBuffer, BytesLeaveInTheOrderTheyCame) {
  LineBuffer buffer;
  EXPECT_TRUE(buffer.Empty());
  buffer.Append("ab");
  buffer.Append('c');
  EXPECT_EQ(buffer.Take(), 'a');
  buffer.Tail() += "de";  // a coder's append while bytes wait
  EXPECT_EQ(buffer.Size(), 4u);
  EXPECT_EQ(buffer.Waiting(), "bcde");
  buffer.Drop(3);
  EXPECT_EQ(buffer.Front(), 'e');
  buffer.Drop(10);  // more than waits: all of it
  EXPECT_TRUE(buffer.Empty());
  EXPECT_EQ(buffer.Waiting(), "");
}

// A buffer that never quite empties (a host that takes a little less than
// it is given) keeps what waits and lets the rest go.
TEST(LineBuffer, ABufferNeverEmptiedStaysTheSizeOfWhatWaits) {
  LineBuffer buffer;
  std::string sent, taken;
  for (int round = 0; round < 2000; ++round) {
    std::string chunk(10, static_cast<char>('a' + round % 26));
    buffer.Append(chunk);
    sent += chunk;
    for (int i = 0; i < 9; ++i) taken += static_cast<char>(buffer.Take());
    EXPECT_LT(buffer.Tail().size(), 2 * 4096u + 10u);
  }
  taken += std::string(buffer.Waiting());
  EXPECT_EQ(taken, sent);
}

}  // namespace
}  // namespace platform
