/*
 * Drives the console device with byte strings and checks what they leave in text video memory, at
 * the cursor, in the output stream and at a renderer. Two tables of cases exercise Write, which
 * interprets ANSI sequences: one for text, cursor moves and erasing, one for colours. Single tests
 * then cover WriteOutput, which interprets none, and the cursor and stream that both writers
 * share. Most tests use a fixture that captures the sink's bytes; the renderer test discards them
 * and counts calls instead. The last test feeds random bytes to both writers and asks only that
 * the cursor stays on the screen.
 */
#include "platform/console_device.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/port_bus.h"
#include "platform/video.h"

namespace platform {
namespace {

class Screen {
 public:
  Screen() : video_(ports_), console_(Capture()) { console_.AttachVideo(video_); }

  ConsoleDevice& console() { return console_; }
  Video& video() { return video_; }
  const std::string& stream() { return sink_->bytes(); }

  // Trailing blanks are cut, so a row of blanks reads as empty and a test cannot tell written
  // spaces at the end from erased cells.
  std::string Row(int row) const {
    std::string text;
    // A cell is two bytes, character then attribute: row 1, column 4 has its character at (80 + 4)
    // * 2 = 168 and its attribute at 169.
    for (int col = 0; col < Video::kColumns; ++col) text.push_back(static_cast<char>(video_.memory()[(row * 80 + col) * 2]));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  std::uint8_t Attr(int row, int col) const { return video_.memory()[(row * 80 + col) * 2 + 1]; }
  std::pair<int, int> Cursor() const { return {video_.cursor_row(), video_.cursor_col()}; }

 private:
  // Runs while console_ is being constructed. The device takes ownership of the sink; sink_ only
  // borrows it for stream().
  std::unique_ptr<ConsoleSink> Capture() {
    auto sink = std::make_unique<CaptureConsoleSink>();
    sink_ = sink.get();
    return sink;
  }
  PortBus ports_;
  Video video_;
  // Must stay declared before console_. Members are initialised in this order, so the null is set
  // first and Capture() then replaces it; the other way round the null would wipe out the captured
  // pointer.
  CaptureConsoleSink* sink_ = nullptr;
  ConsoleDevice console_;
};

struct Case {
  const char* name;
  std::string con;  // bytes written to CON
  int row;          // a row to look at
  std::string row_text;
  std::pair<int, int> cursor;
};

class AnsiConsoleCases : public ::testing::TestWithParam<Case> {};

TEST_P(AnsiConsoleCases, ScreenAfterWriting) {
  const Case& c = GetParam();
  Screen s;
  s.console().Write(c.con);
  EXPECT_EQ(s.Row(c.row), c.row_text);
  EXPECT_EQ(s.Cursor(), c.cursor);
}

// Rows and cursor positions in the cases count from 0, the numbers in the sequences from 1.
// CursorMoves goes to 5;5, which is (4,4), then up 2 to (2,4), right 3 to (2,7), down 1 to (3,7)
// and left 1 to (3,6). The star lands there and the cursor ends at (3,7).
INSTANTIATE_TEST_SUITE_P(
    Bytes, AnsiConsoleCases,
    ::testing::Values(
        Case{"Text", "Hello", 0, "Hello", {0, 5}},
        Case{"CrLf", "ab\r\ncd", 1, "cd", {1, 2}},
        Case{"LineFeedKeepsTheColumn", "ab\ncd", 1, "  cd", {1, 4}},
        Case{"WrapsAtColumn80", std::string(80, 'a') + "b", 1, "b", {1, 1}},
        // Wrapping happens at once, so a full row and CR LF leave a blank row.
        Case{"FullRowThenCrLf", std::string(80, 'a') + "\r\n", 1, "", {2, 0}},
        Case{"ScrollsAtRow25", [] {
               // The line feed after L25 comes on the bottom row and scrolls once, so L1 is gone
               // and L2 is on top.
               std::string s;
               for (int i = 1; i <= 25; ++i) s += "L" + std::to_string(i) + "\r\n";
               return s;
             }(), 0, "L2", {24, 0}},
        Case{"BackspaceDoesNotErase", "ab\bc", 0, "ac", {0, 2}},
        Case{"BackspaceStopsAtColumn1", "\b\bx", 0, "x", {0, 1}},
        Case{"TabToNextStop", "a\tb", 0, "a       b", {0, 9}},
        Case{"CursorPosition", "\x1b[10;20HX", 9, std::string(19, ' ') + "X", {9, 20}},
        Case{"CursorPositionDefaults", "abc\x1b[HX", 0, "Xbc", {0, 1}},
        Case{"CursorPositionClamped", "\x1b[99;99H", 0, "", {24, 79}},
        Case{"CursorMoves", "\x1b[5;5H\x1b[2A\x1b[3C\x1b[B\x1b[D*", 3, "      *", {3, 7}},
        Case{"CursorMovesStopAtEdges", "\x1b[9D\x1b[9Ax", 0, "x", {0, 1}},
        Case{"ZeroCountMovesOne", "\x1b[3;3H\x1b[0A\x1b[0Dx", 1, " x", {1, 2}},
        Case{"EraseDisplayHomes", "abc\r\ndef\x1b[2J", 0, "", {0, 0}},
        Case{"EraseToEndOfLine", "abcdef\x1b[3D\x1b[K", 0, "abc", {0, 3}},
        Case{"EraseLineStart", "abcdef\x1b[3D\x1b[1K", 0, "    ef", {0, 3}},
        Case{"SaveAndRestore", "ab\x1b[s\x1b[5;5Hzz\x1b[uc", 0, "abc", {0, 3}},
        Case{"WrapOff", "\x1b[=7l" + std::string(85, 'x') + "y", 0, std::string(79, 'x') + "y", {0, 79}},
        Case{"WrapBackOn", "\x1b[=7l\x1b[?7h" + std::string(81, 'x'), 1, "x", {1, 1}},
        Case{"UnknownSequenceIgnored", "\x1b[5zX\x1b[6nY\x1b[?25lZ", 0, "XYZ", {0, 3}},
        Case{"LoneEscDropped", "\x1b" "cX", 0, "cX", {0, 2}},
        Case{"ControlGlyphsShown", "\x01\x03", 0, "\x01\x03", {0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ColourCase {
  const char* name;
  const char* sgr;
  // Background in the high four bits, foreground in the low four.
  std::uint8_t attribute;
};

class AnsiColourCases : public ::testing::TestWithParam<ColourCase> {};

TEST_P(AnsiColourCases, AttributeOfTheNextCharacter) {
  Screen s;
  // A colour sequence alone changes no cell, so an X is written after it to carry the attribute
  // into memory.
  s.console().Write(std::string(GetParam().sgr) + "X");
  EXPECT_EQ(s.Attr(0, 0), GetParam().attribute);
}

// ANSI and the attribute byte number the colours differently: red is 1 in 31 but 4 in the
// attribute. For 1;33;44, yellow gives 6, bold adds 8 and blue background gives 1, hence 0x1E.
// Blink sets the top bit, and hidden text takes its background's colour.
INSTANTIATE_TEST_SUITE_P(
    Sgr, AnsiColourCases,
    ::testing::Values(ColourCase{"Default", "", 0x07}, ColourCase{"YellowOnBlue", "\x1b[1;33;44m", 0x1E},
                      ColourCase{"Red", "\x1b[31m", 0x04}, ColourCase{"BlueBackground", "\x1b[44m", 0x17},
                      ColourCase{"Cyan", "\x1b[36m", 0x03}, ColourCase{"Blink", "\x1b[5;32m", 0x82},
                      ColourCase{"Reverse", "\x1b[7m", 0x70}, ColourCase{"Hidden", "\x1b[8;31;42m", 0x22},
                      ColourCase{"ResetAfterColour", "\x1b[1;31;44m\x1b[0m", 0x07},
                      ColourCase{"EmptyIsReset", "\x1b[1;31m\x1b[m", 0x07},
                      ColourCase{"NormalIntensity", "\x1b[1;37m\x1b[22m", 0x07},
                      ColourCase{"DefaultColours", "\x1b[31;44m\x1b[39;49m", 0x07},
                      ColourCase{"UnknownIgnored", "\x1b[32m\x1b[4;95;38m", 0x02}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleDevice, ScrollAndEraseFillInTheCurrentColours) {
  Screen s;
  s.console().Write("\x1b[44m\x1b[2J");
  EXPECT_EQ(s.Attr(12, 40), 0x17);
  s.console().Write("\x1b[25;1H\x1b[41m\n");  // scrolls: the new row is red
  // Row 24 came in with the scroll, in red with the default foreground 7. Row 23 is the old bottom
  // row moved up, still blue.
  EXPECT_EQ(s.Attr(24, 0), 0x47);
  EXPECT_EQ(s.Attr(23, 0), 0x17);
}

TEST(ConsoleDevice, ProgramOutputIsShownLikeTheCrtUnitShowsIt) {
  Screen s;
  s.console().SetTextAttribute(0x1E);
  // CR, LF and backspace still act: d is written on row 1, the backspace steps back and e replaces
  // it, which leaves the cursor at column 1.
  s.console().WriteOutput("a\tb\x1b[1mc\r\nd\be");
  // TAB and ESC have glyphs here; no sequence is interpreted.
  EXPECT_EQ(s.Row(0), "a\tb\x1b[1mc");
  EXPECT_EQ(s.Row(1), "e");
  EXPECT_EQ(s.Attr(0, 0), 0x1E);
  EXPECT_EQ(s.Cursor(), (std::pair<int, int>{1, 1}));
}

TEST(ConsoleDevice, BothWritersShareOneCursor) {
  Screen s;
  // Each piece starts on a multiple of four: columns 0, 4 and 8, the cells whose attributes are
  // checked below.
  s.console().Write("\x1b[31mCON ");
  s.console().WriteOutput("out ");
  s.console().Write("CON");
  EXPECT_EQ(s.Row(0), "CON out CON");
  EXPECT_EQ(s.Attr(0, 0), 0x04);
  EXPECT_EQ(s.Attr(0, 4), 0x07);  // the program's own TextAttr, not the ANSI colour
  EXPECT_EQ(s.Attr(0, 8), 0x04);
}

TEST(ConsoleDevice, StreamCarriesBothWritersInOrderAndNoVideoWrites) {
  Screen s;
  std::string con = "\x1b[1;33mYellow\x1b[0m\r\n\xC9\xCD\xBB\x07";
  s.console().Write(con);
  s.console().WriteOutput("local notice\r\n");
  s.video().Poke(0xB800, 0, 'Z');  // a status row written straight into memory
  // The length is given because a NUL would otherwise end the string at once.
  s.console().Write(std::string("\0\xFF", 2));
  s.console().Flush();
  EXPECT_EQ(s.stream(), con + "local notice\r\n" + std::string("\0\xFF", 2));
}

class FakeRenderer : public ScreenRenderer {
 public:
  int changed = 0, rendered = 0, closed = 0;
  std::uint64_t bells = 0;
  void Changed(const Video&, std::uint64_t b) override {
    ++changed;
    // Kept as given, not added up, so the 2 expected in the test is a running total that the
    // device counts.
    bells = b;
  }
  void Render(const Video&, std::uint64_t b) override {
    ++rendered;
    bells = b;
  }
  void Close() override { ++closed; }
};

TEST(ConsoleDevice, RendererHearsOfChangesAndDrawsOnFlush) {
  PortBus ports;
  Video video(ports);
  auto renderer = std::make_unique<FakeRenderer>();
  // Taken before the move, so the test can still read the counters once the device owns the
  // renderer.
  FakeRenderer* r = renderer.get();
  {
    ConsoleDevice console(std::make_unique<DiscardConsoleSink>(), std::move(renderer));
    console.AttachVideo(video);
    console.Write("a\a");
    console.WriteOutput("\a");
    // One call for each write, not for each byte: "a\a" holds two bytes and counts once.
    EXPECT_EQ(r->changed, 2);
    EXPECT_EQ(r->bells, 2u);
    console.Flush();
    EXPECT_EQ(r->rendered, 1);
    console.Restore();
    EXPECT_EQ(r->rendered, 2);
    EXPECT_GE(r->closed, 1);
    // The device goes before the renderer object it owns: r dangles after this block.
  }
}

TEST(ConsoleDevice, RandomBytesNeverLeaveTheScreen) {
  Screen s;
  // The fixed seed makes a failing run repeat exactly.
  std::mt19937 rng(99);
  const std::string alphabet = "\x1b[;0123456789?=mHJKABCDfsuhl\r\n\b\a\tX\x18 ";
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    // From 0 to 39 bytes. About four in five come from the alphabet, so that whole sequences turn
    // up often; the rest can have any value.
    for (std::size_t i = rng() % 40; i > 0; --i)
      bytes.push_back(rng() % 5 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng()));
    // Odd rounds go through the ANSI interpreter and even ones past it. The screen is kept between
    // rounds, so a sequence cut off at the end of one write meets the next.
    if (round % 2)
      s.console().Write(bytes);
    else
      s.console().WriteOutput(bytes);
    ASSERT_GE(s.Cursor().first, 0);
    ASSERT_LT(s.Cursor().first, 25);
    ASSERT_GE(s.Cursor().second, 0);
    ASSERT_LT(s.Cursor().second, 80);
  }
}

}  // namespace
}  // namespace platform
