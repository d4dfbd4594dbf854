/*
 * Checks the local screen unit against a simulated machine, whose adapter, clock, keyboard and
 * environment the tests set and inspect. Most tests call DetectVideo after choosing an adapter,
 * since the unit keeps what it found until the next call. Text is then written through the unit
 * and compared with what the fixture's Row and Attr see. The capture tests add a temporary
 * directory as drive C for the log and, for callers, a simulated line whose sent bytes are
 * compared exactly.
 */
#include "console/local_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console_io.h"
#include "environment/logs.h"
#include "runtime/crt.h"
#include "tests/console/console_fixture.h"

namespace console {
namespace {

using console_testing::ConsoleFixture;
using console_testing::Key;
using console_testing::RemoteConsoleFixture;
using platform::VideoAdapter;

class LocalScreen : public ConsoleFixture {};

// One adapter set-up and what DetectVideo should make of it; name becomes the test's suffix.
struct VideoCase {
  const char* name;
  VideoAdapter adapter;
  int mode;  // -1: the adapter's own
  std::uint16_t segment;
  bool snow;
};

class ScreenDetection : public ConsoleFixture, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(ScreenDetection, ChoosesSegmentAndRetraceWait) {
  const VideoCase& c = GetParam();
  machine().video().SetAdapter(c.adapter);
  // The mode is set after the adapter and before DetectVideo, which asks the BIOS for the current
  // mode.
  if (c.mode >= 0) machine().video().SetMode(static_cast<std::uint8_t>(c.mode));
  DetectVideo();
  EXPECT_EQ(VideoSegment(), c.segment);
  EXPECT_EQ(SnowCheck(), c.snow);
}

// The two VGA cases differ only in mode, which shows that the mode and not the card picks the
// segment. Of these cases only the CGA needs the wait: mode 7 rules it out for the monochrome
// card, and the EGA and VGA are recognised by their BIOS answers.
INSTANTIATE_TEST_SUITE_P(Adapters, ScreenDetection,
                         ::testing::Values(VideoCase{"Vga", VideoAdapter::kVga, -1, 0xB800, false},
                                           VideoCase{"Ega", VideoAdapter::kEga, -1, 0xB800, false},
                                           VideoCase{"CgaWithoutEga", VideoAdapter::kCga, -1, 0xB800, true},
                                           VideoCase{"Monochrome", VideoAdapter::kMda, -1, 0xB000, false},
                                           VideoCase{"VgaInMode7", VideoAdapter::kVga, 7, 0xB000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalScreen, CgaCellsWaitForARetraceWithInterruptsOff) {
  machine().video().SetAdapter(VideoAdapter::kCga);
  DetectVideo();
  std::uint64_t before = machine().video().status_reads();
  PutTextAt(1, 1, 14, 1, "CGA");
  std::uint64_t after_write = machine().video().status_reads();
  // The exact count depends on where in the retrace cycle each wait begins, so only the lower
  // bound is fixed: three characters, three waits.
  EXPECT_GE(after_write - before, 3u);  // at least one read per cell
  EXPECT_EQ(ScreenCharAt(2, 1), 'G');
  EXPECT_GT(machine().video().status_reads(), after_write);
  // This sees the state after the calls: each cell access that turned interrupts off must have
  // turned them on again.
  EXPECT_TRUE(machine().InterruptsEnabled());
  EXPECT_EQ(Row(1), "CGA");
  EXPECT_EQ(Attr(1, 1), 0x1E);
}

TEST_F(LocalScreen, OtherAdaptersTouchCellsDirectly) {
  DetectVideo();
  PutTextAt(1, 1, 14, 1, "VGA");
  ScreenCharAt(1, 1);
  // The count is taken from the machine's start, so it also shows that detection itself does not
  // read the status port.
  EXPECT_EQ(machine().video().status_reads(), 0u);
}

TEST_F(LocalScreen, MonochromeScreenIsWrittenAtB000) {
  machine().video().SetAdapter(VideoAdapter::kMda);
  DetectVideo();
  PutTextAt(1, 2, 7, 0, "mono");
  // Row is the fixture's view of the screen and ScreenRowText the unit's own; both must find the
  // text in the monochrome segment.
  EXPECT_EQ(Row(2), "mono");
  EXPECT_EQ(ScreenRowText(1, 4, 2), "mono");
}

TEST(LocalScreenText, ColorByteAndRepeatChar) {
  EXPECT_EQ(ColorByte(14, 1), 0x1E);
  EXPECT_EQ(ColorByte(7, 0), 0x07);
  EXPECT_EQ(RepeatChar(0, '-'), "");
  EXPECT_EQ(RepeatChar(80, '-'), std::string(80, '-'));
  // 80 is the last count that is honoured; from 81 on the result falls back to one character.
  EXPECT_EQ(RepeatChar(81, '-'), "-");
  EXPECT_EQ(RepeatChar(255, '-'), "-");
  EXPECT_EQ(RepeatChar(3, 'x'), "xxx");
}

TEST_F(LocalScreen, RulesByStyle) {
  DetectVideo();
  DrawRule(1, 80, 3, 14, 1, 2);
  // Columns 11 to 20 inclusive make ten characters, with the ten blanks before them left alone.
  DrawRule(11, 20, 5, 7, 0, 3);
  DrawRule(20, 10, 6, 7, 0, 2);  // backwards: nothing
  EXPECT_EQ(Row(3), std::string(80, '\xCD'));
  EXPECT_EQ(Attr(80, 3), 0x1E);
  EXPECT_EQ(Row(5), std::string(10, ' ') + std::string(10, '\xC4'));
  EXPECT_EQ(Row(6), "");
  // The rules all go to the same cell. The single line drawn there last shows that the cell is
  // really rewritten and does not just keep an earlier double line.
  for (std::uint8_t style : {4, 7, 9}) {
    DrawRule(1, 1, 7, 7, 0, style);
    EXPECT_EQ(ScreenCharAt(1, 7), '\xCD') << int(style);
  }
  DrawRule(1, 1, 7, 7, 0, 0);
  EXPECT_EQ(ScreenCharAt(1, 7), '\xC4');
}

TEST_F(LocalScreen, PutTextAtKeepsEightyCharacters) {
  DetectVideo();
  std::string text;
  for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>('A' + i % 26));
  PutTextAt(1, 1, 7, 0, text);
  EXPECT_EQ(Row(1), text.substr(0, 80));
  // Without the cut at 80, the other 20 characters would run on into row 2, as PutCellsAt lets
  // them.
  EXPECT_EQ(Row(2), "");
}

TEST_F(LocalScreen, PutCellsAtRunsOnIntoTheNextRow) {
  DetectVideo();
  // Columns 78 to 80 take "abc"; the next offset is 160, which is column 1 of row 2.
  PutCellsAt(78, 1, 0x07, "abcde");
  EXPECT_EQ(ScreenRowText(78, 80, 1), "abc");
  EXPECT_EQ(Row(2), "de");
  // 'x' goes to offset 3998, the last cell; 'y' and 'z' go to 4000 and 4002, beyond the screen.
  PutCellsAt(80, 25, 0x07, "xyz");  // past the last cell: only the first lands
  EXPECT_EQ(ScreenCharAt(80, 25), 'x');
  // The offset is -162, wrapped to 65374, so column 1 of row 1 stays blank.
  PutCellsAt(0, 0, 0x07, "q");  // before the screen: wraps out of it, no cell
  EXPECT_EQ(Row(1).substr(0, 1), " ");
}

TEST_F(LocalScreen, ReadingRowsBack) {
  DetectVideo();
  EXPECT_EQ(ScreenRowText(1, 80, 10), std::string(80, ' '));
  // With the end before the start the loop does not run once.
  EXPECT_EQ(ScreenRowText(5, 4, 10), "");
  PutTextAt(5, 10, 7, 0, "mid");
  EXPECT_EQ(ScreenRowText(5, 7, 10), "mid");
  // Asking for columns 1 to 255 stops at 80 characters and does not read on into row 11.
  EXPECT_EQ(ScreenRowText(1, 255, 10).Length(), 80u);
}

TEST_F(LocalScreen, CursorFollowsTheMirrorButNotTheCells) {
  Run([&] {
    // The line break takes the cursor to row 2 and three letters leave it in column 4. The text
    // put at row 20 must not change that.
    WriteBoth("\r\nabc");
    PutTextAt(1, 20, 7, 0, "elsewhere");
    EXPECT_EQ(CursorCol(), 4);
    EXPECT_EQ(CursorRow(), 2);
  });
}

TEST_F(LocalScreen, NormalCursorShape) {
  DetectVideo();
  // Bit 5 of the start line, 20h in CH, hides the cursor, so the test begins without a visible
  // one.
  platform::VideoRegisters hide{.ax = 0x0100, .cx = 0x2000};
  machine().video().Bios(hide);
  ShowNormalCursor();
  EXPECT_EQ(machine().video().cursor_start(), 6);
  EXPECT_EQ(machine().video().cursor_end(), 7);
  EXPECT_TRUE(machine().video().CursorVisible());
  machine().video().SetAdapter(VideoAdapter::kMda);
  DetectVideo();
  ShowNormalCursor();
  EXPECT_EQ(machine().video().cursor_start(), 12);
  EXPECT_EQ(machine().video().cursor_end(), 13);
}

TEST_F(LocalScreen, PauseOrKeyRunsItsCourse) {
  Run([&] { PauseOrKey(32000); });
  // 32000 / 100 is 320 steps, and one fewer is waited: 319 * 100 = 31,900 ms.
  EXPECT_EQ(machine().Ticks(), 31'900u);
}

TEST_F(LocalScreen, PauseOrKeyEndsOnAKeyAndTakesIt) {
  TypeAt(3000, {'k'});
  Run([&] { PauseOrKey(32000); });
  // The keyboard is looked at only after each 100 ms wait, so the key may be noticed up to one
  // step late.
  EXPECT_GE(machine().Ticks(), 3000u);
  EXPECT_LE(machine().Ticks(), 3100u);
  // The key must be taken out of the queue, or the next prompt would receive it.
  EXPECT_TRUE(keys().Exhausted());
}

TEST_F(LocalScreen, PauseOrKeyShortValues) {
  // The division drops the remainder and one step is left out: 199 gives 1 step and no wait, 200
  // gives 2 and one wait, 1000 gives 10 and nine waits.
  const std::pair<std::int16_t, std::uint64_t> cases[] = {{150, 0}, {199, 0}, {200, 100}, {-500, 0}, {1000, 900}};
  std::uint64_t start = 0;
  for (const auto& [pause, expected] : cases) {
    std::int16_t ms = pause;
    // The clock runs on from case to case, so each pause is measured from its own start.
    start = machine().Ticks();
    Run([&] { PauseOrKey(ms); });
    EXPECT_EQ(machine().Ticks() - start, expected) << ms;
  }
}

TEST_F(LocalScreen, PauseOrKeyTakesAKeyWithoutCodeToo) {
  // Such a key arrives as a 0 followed by a second value. Both must be read, and the pause must
  // end without waiting for another key.
  TypeAt(500, {Key::Extended(26)});
  Run([&] { PauseOrKey(32000); });
  EXPECT_LE(machine().Ticks(), 600u);
  EXPECT_TRUE(keys().Exhausted());
}

// A null setting leaves the variable out of the environment; an empty one puts it there without
// names, which also switches the default names off.
struct TrapCase {
  const char* setting;  // nullptr: not set
  const char* name;
  bool trapped;
};

TEST(TrapNames, DefaultsAndSetting) {
  const TrapCase cases[] = {
      {nullptr, "Ned Varrick", true},   {nullptr, "Sysop", true},        {nullptr, "sysop", false},
      {nullptr, "SYSOP", false},        {nullptr, "Ned varrick", false}, {nullptr, "Ned", false},
      {nullptr, "", false},             {"Ann Lee; Bob ;", "Ann Lee", true}, {"Ann Lee; Bob ;", "Bob", true},
      {"Ann Lee; Bob ;", "Sysop", false}, {"Ann Lee; Bob ;", "", false},   {"", "Sysop", false},
      {"Sysop", "Sysop", true}};
  for (const TrapCase& c : cases) {
    // The environment is handed over when the machine is built, so each case gets a machine of its
    // own.
    platform::SimOptions options;
    if (c.setting) options.environment.push_back(std::string("LISTARA_TRAP_NAMES=") + c.setting);
    testing_support::SimHarness harness(options);
    EXPECT_EQ(IsTrapName(c.name), c.trapped) << (c.setting ? c.setting : "(unset)") << " / " << c.name;
  }
}

// The log's directory exists before the machine that maps drive C to it.
struct CaptureDir {
  testing_support::TempDir dir_;
};

// CaptureDir must stay the first base. Bases are built in the order listed, and Options reads the
// directory's path while ConsoleFixture is being constructed.
class Capture : public CaptureDir, public ConsoleFixture {
 protected:
  Capture() : ConsoleFixture(Options(dir_)) {}
  // Static because it runs before the fixture's own part of the object exists.
  static platform::SimOptions Options(const testing_support::TempDir& dir) {
    platform::SimOptions options;
    options.environment = {"LISTARA_DRIVE_C=" + dir.path()};
    options.host_cwd = dir.path();
    return options;
  }
  std::string Log() { return dir_.Read("CAPTURE.LOG"); }

  // The log puts eight blanks before each line and ends it with CR LF.
  static std::string LogLine(const std::string& line) { return "        " + line + "\r\n"; }
};

TEST_F(Capture, LogCopyHasTheBannersAndEveryRow) {
  environment::SetCmdLine("/LOG=C:\\CAPTURE.LOG");
  int code = Run([&] {
    environment::LogSetup();
    // Blanks after "First row" should vanish from the capture, while those before "third" should
    // stay; row 2 is left empty.
    WriteBoth("First row   \r\n\r\n  third \xCD\xCD");
    // A full last row shows that 80 characters survive behind the prefix. Writing cells directly
    // fills it without moving the cursor.
    PutTextAt(1, 25, 14, 1, std::string(80, 'Z'));
    CaptureScreen();
  });
  EXPECT_EQ(code, 0);
  std::string expected = LogLine(".") +
                         LogLine(".   -------------------- SCREEN CAPTURE INVOKED --------------------") +
                         LogLine(".");
  expected += LogLine(".     First row");
  // The prefix is added after the row is trimmed, so an empty row still logs its blanks.
  expected += LogLine(".     ");
  expected += LogLine(".       third \xCD\xCD");
  for (int row = 4; row <= 24; ++row) expected += LogLine(".     ");
  expected += LogLine(".     " + std::string(80, 'Z'));
  expected += LogLine(".") + LogLine(".   -------------------- SCREEN CAPTURE ENDED --------------------") +
              LogLine(".");
  EXPECT_EQ(Log(), expected);
}

TEST_F(Capture, LocalSessionCaptureGoesOnlyToTheLog) {
  // Both /TRAP and a trap name are present, so the closed port alone must hold back the caller's
  // copy.
  environment::SetCmdLine("/LOG=C:\\CAPTURE.LOG /TRAP");
  environment::Door().UserName = "Sysop";
  // Cleared first so that the check below sees just what the capture itself prints.
  ClearConsole();
  Run([&] {
    environment::LogSetup();
    CaptureScreen();
  });
  EXPECT_FALSE(Log().empty());
  EXPECT_EQ(Console(), "");  // nothing for a caller
  EXPECT_EQ(machine().Ticks(), 0u);  // and no pause for one
}

TEST_F(Capture, NoTrapLeavesTheLogAlone) {
  environment::SetCmdLine("/LOG=C:\\CAPTURE.LOG /NOTRAP");
  Run([&] {
    environment::LogSetup();
    CaptureScreen();
  });
  // LogSetup runs here as well, so the missing file shows that neither it nor the capture wrote a
  // line.
  EXPECT_FALSE(dir_.Exists("CAPTURE.LOG"));
}

// --- The caller's copy of a capture.

struct CallerCopyCase {
  const char* name;
  const char* user_name;
  const char* switches;
  const char* trap_names;  // LISTARA_TRAP_NAMES; nullptr: not set
  bool caller_copy;
  bool log_copy;
};

class RemoteCapture : public CaptureDir,
                      public RemoteConsoleFixture,
                      public ::testing::WithParamInterface<CallerCopyCase> {
 protected:
  // GetParam can be used this early, before its own base is built, because googletest keeps the
  // parameter in a static member.
  RemoteCapture() : RemoteConsoleFixture(Options(dir_, GetParam().trap_names)) {}
  static platform::SimOptions Options(const testing_support::TempDir& dir, const char* trap_names) {
    platform::SimOptions options;
    options.environment = {"LISTARA_DRIVE_C=" + dir.path()};
    if (trap_names) options.environment.push_back(std::string("LISTARA_TRAP_NAMES=") + trap_names);
    options.host_cwd = dir.path();
    return options;
  }
};

TEST_P(RemoteCapture, PrivilegedCallersGetTheScreenToo) {
  const CallerCopyCase& c = GetParam();
  environment::Door().UserName = c.user_name;
  environment::SetCmdLine(std::string("/LOG=C:\\CAPTURE.LOG ") + c.switches);
  std::uint64_t pause_ms = 0;
  int code = RunRemote([&] {
    environment::LogSetup();
    WriteBoth("First row   \r\n  second");
    // Drops what WriteBoth has already sent to the caller, leaving the capture's bytes alone for
    // the comparison.
    line().TakeSent();
    // The clock is read around the capture itself, so time spent elsewhere in the session does not
    // count.
    std::uint64_t before = machine().Ticks();
    CaptureScreen();
    pause_ms = machine().Ticks() - before;
  });
  EXPECT_EQ(code, 0);
  std::string expected;
  if (c.caller_copy) {
    // Each line without its first four characters: no closing "." line.
    expected = "\r\n-------------------- SCREEN CAPTURE INVOKED --------------------\r\n";
    // ".     First row" loses its first four characters and keeps two blanks; the opening "." line
    // became the bare CR LF above.
    expected += "  First row\r\n";
    expected += "    second\r\n";
    // Rows 3 to 25 are blank, 23 lines of the two remaining blanks.
    for (int row = 3; row <= 25; ++row) expected += "  \r\n";
    expected += "-------------------- SCREEN CAPTURE ENDED --------------------\r\n";
  }
  EXPECT_EQ(line().Sent(), expected);
  EXPECT_EQ(pause_ms, c.caller_copy ? 2500u : 0u);
  EXPECT_EQ(Console(), "First row   \r\n  second");  // none of it on the local screen
  EXPECT_EQ(dir_.Exists("CAPTURE.LOG"), c.log_copy);
}

// The cases vary name, switches and setting one against another. /NOTRAP with /TRAP gives the
// caller a copy without a log, and a setting that lists other names takes the defaults' right
// away.
INSTANTIATE_TEST_SUITE_P(
    Remote, RemoteCapture,
    ::testing::Values(CallerCopyCase{"Sysop", "Sysop", "", nullptr, true, true},
                      CallerCopyCase{"NedVarrick", "Ned Varrick", "", nullptr, true, true},
                      CallerCopyCase{"CaseCounts", "sysop", "", nullptr, false, true},
                      CallerCopyCase{"OrdinaryCaller", "Demo Caller", "", nullptr, false, true},
                      CallerCopyCase{"TrapSwitch", "Demo Caller", "/TRAP", nullptr, true, true},
                      CallerCopyCase{"TrapWithoutTheLogCopy", "Demo Caller", "/NOTRAP /TRAP", nullptr, true, false},
                      CallerCopyCase{"NamesFromTheSetting", "Ann Lee", "", "Ann Lee;Bob", true, true},
                      CallerCopyCase{"SettingReplacesTheDefaults", "Sysop", "", "Ann Lee;Bob", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace console
