// The keyboard on a pipe: a busy program looks at the pipe at most once a
// millisecond, but a key never waits for that where it matters: the look
// after a wait on the pipe comes at once, and a flush takes what is in the
// pipe as typed ahead.
#include "platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

class PipeKeyboardTest : public ::testing::Test {
 protected:
  PipeKeyboardTest() {
    EXPECT_EQ(::pipe(fds), 0);
    keyboard = std::make_unique<StreamKeyboard>(fds[0]);
  }
  ~PipeKeyboardTest() override {
    for (int fd : fds) ::close(fd);
  }
  void Type(const char* keys) {
    ASSERT_EQ(::write(fds[1], keys, std::strlen(keys)), static_cast<ssize_t>(std::strlen(keys)));
  }
  // As the machine waits: on the keyboard's descriptor, then it is served.
  void Wait() {
    std::vector<pollfd> wait;
    keyboard->AddWaitDescriptors(wait);
    ASSERT_EQ(wait.size(), 1u);
    ::poll(wait.data(), wait.size(), 1000);
    keyboard->Poll();
  }

  int fds[2] = {-1, -1};
  std::unique_ptr<StreamKeyboard> keyboard;
};

TEST_F(PipeKeyboardTest, TheLookAfterAWaitTakesTheKeyAtOnce) {
  keyboard->Poll();  // a look just now: the next one of a busy program is a millisecond away
  Type("a");
  Wait();
  ASSERT_TRUE(keyboard->Peek().has_value());
  EXPECT_EQ(keyboard->Take()->ascii, 'a');
}

TEST_F(PipeKeyboardTest, AFlushDiscardsWhatWaitsInThePipe) {
  keyboard->Poll();
  Type("xy");
  keyboard->Flush();
  Type("z");
  Wait();
  ASSERT_TRUE(keyboard->Peek().has_value());
  EXPECT_EQ(keyboard->Take()->ascii, 'z');
  EXPECT_FALSE(keyboard->Peek().has_value());
}

}  // namespace
}  // namespace platform
