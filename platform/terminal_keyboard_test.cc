/*
 * Feeds terminal bytes to the decoder and checks the BIOS keys, an ASCII byte and a scan code,
 * that come out. The decoder tests pass made-up millisecond times to Push and Tick, so the escape
 * wait runs out without sleeping. Decode collects the keys of one whole input, while the tests of
 * timing and split input drive a decoder by hand. The last two tests put a keyboard on the slave
 * end of a pseudo-terminal and play the terminal on the master end.
 */
#include "platform/terminal_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

std::vector<BiosKey> Decode(std::string_view bytes) {
  ::setenv("TERM", "xterm", 1);
  TerminalKeyDecoder decoder;
  decoder.Push(bytes, 1000);
  // An ESC at the end of the input stays held until its wait is over; without this tick the
  // LoneEscape case would give no key.
  decoder.Tick(1000 + TerminalKeyDecoder::kEscapeWaitMs);
  std::vector<BiosKey> keys;
  while (std::optional<BiosKey> key = decoder.Take()) keys.push_back(*key);
  return keys;
}

struct Case {
  const char* name;
  std::string bytes;
  BiosKey key;
};

class KeyDecoding : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoding, GivesTheBiosKey) {
  std::vector<BiosKey> keys = Decode(GetParam().bytes);
  // Stops before keys[0] is read from an empty vector, and catches a sequence whose tail leaks out
  // as further keys.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ascii, GetParam().key.ascii);
  EXPECT_EQ(keys[0].scan, GetParam().key.scan);
}

// In the parameter after the semicolon 2 is Shift, 3 Alt and 5 Ctrl, so ESC [1;3Q is Alt-F2, 105,
// the same key as ESC ESC O Q. The scan code tells keys with one ASCII byte apart: 8 is Backspace
// with 14 and Ctrl-H with 35. The Alt-digit literals are split because a hex escape would swallow
// the digit.
INSTANTIATE_TEST_SUITE_P(
    Terminal, KeyDecoding,
    ::testing::Values(Case{"Letter", "a", {'a', 30}}, Case{"Capital", "Q", {'Q', 16}},
                      Case{"Digit", "7", {'7', 8}}, Case{"Enter", "\r", {13, 28}},
                      Case{"Tab", "\t", {9, 15}}, Case{"ShiftTab", "\x1b[Z", {0, 15}},
                      Case{"DelIsBackspace", "\x7f", {8, 14}}, Case{"CtrlH", "\b", {8, 35}},
                      Case{"CtrlC", "\x03", {3, 46}}, Case{"CtrlJIsLineFeed", "\n", {10, 36}},
                      Case{"LoneEscape", "\x1b", {27, 1}}, Case{"F1", "\x1bOP", {0, 59}},
                      Case{"F2", "\x1bOQ", {0, 60}}, Case{"F5", "\x1b[15~", {0, 63}},
                      Case{"F10", "\x1b[21~", {0, 68}}, Case{"F11", "\x1b[23~", {0, 133}},
                      Case{"F12", "\x1b[24~", {0, 134}}, Case{"ShiftF1", "\x1b[1;2P", {0, 84}},
                      Case{"CtrlF3", "\x1b[1;5R", {0, 96}}, Case{"AltF2", "\x1b[1;3Q", {0, 105}},
                      Case{"AltF2AsEscPrefix", "\x1b\x1bOQ", {0, 105}}, Case{"AltF11", "\x1b[23;3~", {0, 139}},
                      Case{"Up", "\x1b[A", {0, 72}}, Case{"UpApplicationMode", "\x1bOA", {0, 72}},
                      Case{"Down", "\x1b[B", {0, 80}}, Case{"Left", "\x1b[D", {0, 75}},
                      Case{"Right", "\x1b[C", {0, 77}}, Case{"Home", "\x1b[H", {0, 71}},
                      Case{"End", "\x1b[F", {0, 79}}, Case{"PageUp", "\x1b[5~", {0, 73}},
                      Case{"PageDown", "\x1b[6~", {0, 81}}, Case{"Insert", "\x1b[2~", {0, 82}},
                      Case{"Delete", "\x1b[3~", {0, 83}}, Case{"CtrlLeft", "\x1b[1;5D", {0, 115}},
                      Case{"AltX", "\x1bx", {0, 45}}, Case{"AltShiftX", "\x1bX", {0, 45}},
                      Case{"Alt1", "\x1b" "1", {0, 120}}, Case{"Alt0", "\x1b" "0", {0, 129}},
                      Case{"AccentedLetterInCodePage", "\xc3\xa9", {0x82, 0}},
                      Case{"BoxCharacterInCodePage", "\xe2\x95\x90", {0xCD, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyDecoding, KeysWithoutABiosFormAreDropped) {
  EXPECT_TRUE(Decode("\x1b[99z").empty());      // unknown sequence
  EXPECT_TRUE(Decode("\xe4\xb8\xad").empty());  // a character code page 437 does not have
  std::vector<BiosKey> keys = Decode("a\x1b[99zb");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].ascii, 'b');
}

// Sequences with an intermediate byte or a private marker never reach
// libtermkey, which mishandles some of them; they are dropped.
TEST(KeyDecoding, SequencesThatAreNoKeysAreDropped) {
  // The quote is an intermediate byte; a decoder that skipped it would see ESC [1H and report
  // Home.
  EXPECT_TRUE(Decode("\x1b[1\"H").empty());
  EXPECT_TRUE(Decode("\x1b[ A").empty());
  EXPECT_TRUE(Decode("\x1b[?1;2\"R").empty());
  EXPECT_TRUE(Decode("\x1b[?H").empty());
  EXPECT_TRUE(Decode("\x1b[>1;2H").empty());
  EXPECT_TRUE(Decode("\x1b[?1;2c").empty());  // a terminal's identification
  // Once the inner sequence is taken out, the first ESC must not join the [1"H behind it into a
  // new sequence. That tail arrives as typed characters, and the first ESC leaves no key 27.
  std::vector<BiosKey> keys = Decode("x\x1b\x1b[1\"H[1\"Hy");
  std::string typed;
  for (const BiosKey& k : keys) typed.push_back(static_cast<char>(k.ascii));
  EXPECT_EQ(typed, "x[1\"Hy");
  keys = Decode("\x1b[1\x03H");  // broken off by a control character
  ASSERT_EQ(keys.size(), 2u);
  // The control byte comes through as Ctrl-C, and the H behind it is a plain letter because the
  // sequence it would have ended is gone.
  EXPECT_EQ(keys[0].ascii, 3);
  EXPECT_EQ(keys[1].ascii, 'H');
}

// The 8-bit CSI and SS3 are their 7-bit forms to the filter; inside a
// UTF-8 character the same bytes are only part of the character.
TEST(KeyDecoding, EightBitIntroducersAreFilteredToo) {
  EXPECT_TRUE(Decode("\x9b\"R\x9b\"RR\x9b\"R").size() == 1u);  // only the lone R is a key
  EXPECT_TRUE(Decode("\x9b?1;2c").empty());
  std::vector<BiosKey> keys = Decode("\x9b" "A");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].scan, 72);  // cursor up
  keys = Decode("\xc3\x9b");     // U+00DB, a capital U with circumflex: no such letter in code page 437
  EXPECT_TRUE(keys.empty());
  keys = Decode("\xc3\x9c");     // U+00DC, a capital U with diaeresis
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ascii, 0x9A);
}

TEST(KeyDecoding, EscapesInARow) {
  std::vector<BiosKey> keys = Decode("\x1b\x1b\x1b");
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys[0].ascii, 27);
  keys = Decode("\x1b\x1b\x1bOQ");  // Esc, then Alt-F2 by prefix
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].ascii, 27);
  EXPECT_EQ(keys[1].scan, 105);
}

TEST(KeyDecoding, EscIsHeldUntilItsWaitIsOver) {
  ::setenv("TERM", "xterm", 1);
  TerminalKeyDecoder decoder;
  decoder.Push("\x1b", 1000);
  EXPECT_FALSE(decoder.Take());
  // At 1020, 20 ms of the wait are used up, which leaves 30 of 50.
  EXPECT_EQ(decoder.PendingMs(1020), TerminalKeyDecoder::kEscapeWaitMs - 20);
  decoder.Tick(1049);
  EXPECT_FALSE(decoder.Take());
  decoder.Tick(1050);
  std::optional<BiosKey> key = decoder.Take();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ascii, 27);
  EXPECT_FALSE(decoder.PendingMs(1050));
}

TEST(KeyDecoding, ASequenceMaySpanReads) {
  ::setenv("TERM", "xterm", 1);
  TerminalKeyDecoder decoder;
  decoder.Push("\x1b[1;", 1000);
  // Comes 10 ms later, inside the wait. The final Q completes ESC [1;3Q, so the key is there
  // without a Tick.
  decoder.Push("3Q", 1010);
  std::optional<BiosKey> key = decoder.Take();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->scan, 105);
}

TEST(TerminalKeyboard, RawWhileInUseAndRestoredAfter) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before;
  ::tcgetattr(slave, &before);
  // The pty has to start in line mode; were it raw already, the checks below would prove nothing.
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    TerminalKeyboard keyboard(slave);
    termios raw;
    ::tcgetattr(slave, &raw);
    // With ISIG off Ctrl-C arrives as byte 3 instead of raising a signal, and with IXON off Ctrl-S
    // and Ctrl-Q are not taken for flow control.
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));

    ASSERT_EQ(::write(master, "x\x1b[1;3Q\r", 8), 8);
    std::vector<pollfd> fds;
    keyboard.AddWaitDescriptors(fds);
    ASSERT_EQ(fds.size(), 1u);
    ASSERT_EQ(::poll(fds.data(), 1, 1000), 1);
    keyboard.Poll();
    ASSERT_TRUE(keyboard.Peek());
    EXPECT_EQ(keyboard.Take()->ascii, 'x');
    EXPECT_EQ(keyboard.Take()->scan, 105);
    EXPECT_EQ(keyboard.Take()->ascii, 13);  // CR stays CR in raw mode
    EXPECT_FALSE(keyboard.Take());

    ASSERT_EQ(::write(master, "typed ahead", 11), 11);
    ::poll(fds.data(), 1, 1000);
    // No Poll has run since the write, so Flush has to discard bytes that still wait in the
    // terminal's queue.
    keyboard.Flush();
    EXPECT_FALSE(keyboard.Peek());
    // Called while the keyboard still lives, so the comparison tests Restore itself and not the
    // destructor.
    keyboard.Restore();
    termios after;
    ::tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
  }
  ::close(master);
  ::close(slave);
}

TEST(TerminalKeyboard, HangUpMeansNoMoreKeys) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  TerminalKeyboard keyboard(slave);
  ::close(master);
  keyboard.Poll();
  EXPECT_TRUE(keyboard.Exhausted());
  std::vector<pollfd> fds;
  keyboard.AddWaitDescriptors(fds);
  // poll() reports a hung-up descriptor as ready at once, so one left in the list would turn the
  // caller's wait into a busy loop.
  EXPECT_TRUE(fds.empty());
  ::close(slave);
}

}  // namespace
}  // namespace platform
