/*
 * Checks the code page and colour tables, then what the renderer really sends, read from the
 * master end of a pseudo-terminal. The fixture gives a test its own 25 by 80 terminal and video
 * memory: Put writes a cell, Render draws on the slave end, and Drain takes the bytes from the
 * master. Drain empties the terminal, so its result is what was sent since the last call, and an
 * empty string means that nothing was drawn.
 */
#include "platform/terminal_renderer.h"

#include <curses.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"
#include "platform/port_bus.h"
#include "tests/support/descriptors.h"

namespace platform {
namespace {

TEST(CodePage437, GlyphsAsUnicodeAndBack) {
  struct Case {
    std::uint8_t byte;
    char32_t unicode;
  };
  const Case cases[] = {{0x00, U' '},    {0x01, U'\u263A'}, {0x04, U'\u2666'}, {'A', U'A'},
                        {0x7F, U'\u2302'}, {0x82, U'\u00E9'}, {0xB0, U'\u2591'}, {0xC4, U'\u2500'},
                        {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},
                        {0xFF, U'\u00A0'}};
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.unicode) << int(c.byte);
    // 0x00 and 0x20 both show as a space, and the way back gives 0x20, so 0 cannot make the round
    // trip.
    if (c.byte != 0) {
      EXPECT_EQ(UnicodeToCp437(c.unicode), c.byte) << int(c.byte);
    }
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
  EXPECT_FALSE(UnicodeToCp437(U'\u4E2D'));
  std::string utf8;
  AppendUtf8(U'\u2554', utf8);
  EXPECT_EQ(utf8, "\xE2\x95\x94");
}

TEST(TerminalRenderer, PcColoursBecomeCursesColours) {
  EXPECT_EQ(CursesColour(0), COLOR_BLACK);
  EXPECT_EQ(CursesColour(1), COLOR_BLUE);
  EXPECT_EQ(CursesColour(4), COLOR_RED);
  EXPECT_EQ(CursesColour(6), COLOR_YELLOW);  // brown
  EXPECT_EQ(CursesColour(14), COLOR_YELLOW + 8);
  EXPECT_EQ(CursesColour(15), COLOR_WHITE + 8);
}

// Everything the terminal has been sent so far.
std::string Drain(int master) {
  std::string out;
  pollfd p{master, POLLIN, 0};
  // 100 ms of silence count as the end, so an expected empty result costs that long.
  while (::poll(&p, 1, 100) > 0) {
    char buf[4096];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

class RendererOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // Rows come first. The size must be set before Open, as curses reads it when the screen is
    // made, and DrawCell skips cells outside it.
    winsize size{25, 80, 0, 0};
    ::ioctl(slave_, TIOCSWINSZ, &size);
    ::setenv("TERM", "xterm-256color", 1);
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  void Put(int row, int col, std::uint8_t ch, std::uint8_t attr) {
    // Row 3, column 10 is cell 250, so its character is byte 500 and its attribute byte 501.
    video_.memory()[static_cast<std::size_t>((row * 80 + col) * 2)] = ch;
    video_.memory()[static_cast<std::size_t>((row * 80 + col) * 2 + 1)] = attr;
  }
  int master_ = -1, slave_ = -1;
  PortBus ports_;
  // Built from ports_, so it must stay declared after it.
  Video video_{ports_};
};

TEST_F(RendererOnPty, DrawsGlyphsInColourThenOnlyWhatChanged) {
  std::unique_ptr<TerminalRenderer> renderer = TerminalRenderer::Open(slave_);
  ASSERT_TRUE(renderer);
  Put(0, 0, 0xC9, 0x1E);  // a box corner, yellow on blue
  Put(0, 1, 'A', 0x07);
  renderer->Render(video_, 0);
  std::string first = Drain(master_);
  EXPECT_NE(first.find("\xE2\x95\x94"), std::string::npos);
  // xterm writes bright foregrounds as 90 plus the colour: curses' 11 is 8 + 3, so 93.
  EXPECT_NE(first.find("93"), std::string::npos);   // bright yellow
  EXPECT_NE(first.find("44m"), std::string::npos);  // blue background

  Put(3, 10, 'Z', 0x07);
  renderer->Render(video_, 0);
  std::string second = Drain(master_);
  EXPECT_NE(second.find('Z'), std::string::npos);
  EXPECT_EQ(second.find("\xE2\x95\x94"), std::string::npos);  // the corner is not sent again
  EXPECT_LT(second.size(), 80u);

  renderer->Render(video_, 0);
  EXPECT_EQ(Drain(master_), "");  // nothing changed, nothing sent

  // The cells are the same; the count going from 0 to 1 is enough to get past Render's early
  // return.
  renderer->Render(video_, 1);
  EXPECT_NE(Drain(master_).find('\a'), std::string::npos);

  renderer->Close();
  std::string last = Drain(master_);
  EXPECT_NE(last.find("\x1b[?1049l"), std::string::npos);  // back on the terminal's own screen
  EXPECT_NE(last.find("\xE2\x95\x94" "A\r"), std::string::npos);  // the last screen as text
  // The ten blanks before column 10 stay, while those after Z are cut.
  EXPECT_NE(last.find("          Z\r"), std::string::npos);
  renderer->Render(video_, 0);
  EXPECT_EQ(Drain(master_), "");  // closed: draws nothing more
}

TEST_F(RendererOnPty, ResetSequencePutsTheDisplayBack) {
  std::unique_ptr<TerminalRenderer> renderer = TerminalRenderer::Open(slave_);
  ASSERT_TRUE(renderer);
  EXPECT_NE(renderer->ResetSequence().find("\x1b[?1049l"), std::string::npos);
  EXPECT_EQ(renderer->ResetSequence().find("$<"), std::string::npos);
  renderer->Close();
  Drain(master_);
}

// What the renderer opens for curses is not handed to the programs the door runs.
TEST_F(RendererOnPty, ItsDescriptorsAreCloseOnExec) {
  std::map<int, bool> before = testing_support::OwnDescriptors();
  std::unique_ptr<TerminalRenderer> renderer = TerminalRenderer::Open(slave_);
  ASSERT_TRUE(renderer);
  std::map<int, bool> after = testing_support::OwnDescriptors();
  // Without a new descriptor the loop below would check nothing and still pass.
  EXPECT_GT(after.size(), before.size());
  for (const auto& [fd, inherited] : after)
    if (!before.count(fd)) {
      EXPECT_FALSE(inherited) << "descriptor " << fd;
    }
  renderer->Close();
  Drain(master_);
}

TEST_F(RendererOnPty, UnknownTerminalIsRefused) {
  ::setenv("TERM", "no-such-terminal-type", 1);
  EXPECT_FALSE(TerminalRenderer::Open(slave_));
  ::setenv("TERM", "dumb", 1);
  // This type is known but has no cup, so it is refused for that, while the name above has no
  // terminal description at all.
  EXPECT_FALSE(TerminalRenderer::Open(slave_));
}

}  // namespace
}  // namespace platform
