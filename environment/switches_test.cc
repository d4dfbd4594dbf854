/*
 * Checks the working command line in two ways. The query tests put a line in place with SetCmdLine
 * and ask about it directly. The building tests first write a switch file into the fixture's
 * directory, then run BuildCmdLine with a command tail and look at what it left: CmdLine, console
 * text, tones, the clock and the exit code. CmdLine is shared state, so the query tests empty it
 * when they finish. Keys that a prompt will need are typed before the run that asks for them.
 */
#include "environment/switches.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/console_io.h"
#include "tests/environment/env_fixture.h"

namespace environment {
namespace {

using environment_test::EnvTest;

// One row per command-line case: what the line holds, the switch asked
// about, and the answers of the three queries.
struct QueryCase {
  const char* line;
  const char* name;
  // Empty both for a missing switch and for one with an empty value; this column cannot tell the
  // two apart.
  const char* text;     // SwitchText
  // 0 also stands for a value that is not a number, such as 7x.
  std::int32_t number;  // SwitchNumber
  // True when a flag form stands somewhere in the line, even if a value form of the same name does
  // too: the /POS row has both.
  bool flag;            // IsSwitch
};

TEST(SwitchQueries, CommandLineCases) {
  // Two rows worth tracing: in /LOG=C:\X-L the '-' ends the value C:\X and starts the flag -L, so
  // one word answers for both /LOG and /L. In /sec=10 followed by a tab, the tab belongs to the
  // value, which is then no number and gives 0.
  const QueryCase cases[] = {
      {" /LOG=C:\\LOGS\\CALL.LOG", "/LOG", "C:\\LOGS\\CALL.LOG", 0, false},
      {" /LOG:C:\\LOGS\\CALL.LOG", "/LOG", "C:\\LOGS\\CALL.LOG", 0, false},
      {" /LOG='C:\\MY LOGS\\X-1.LOG'", "/LOG", "C:\\MY LOGS\\X-1.LOG", 0, false},
      {" /LOG=\"C:\\MY LOGS\\X-1.LOG\"", "/LOG", "C:\\MY LOGS\\X-1.LOG", 0, false},
      // A '-' ends an unquoted value.
      {" /LOG=C:\\BBS-2\\X.LOG", "/LOG", "C:\\BBS", 0, false},
      // A value cannot begin with a blank.
      {" /LOG= /NOLOG", "/LOG", "", 0, false},
      {" /LOG= /NOLOG", "/NOLOG", "", 0, true},
      {" /syncdelay:-5", "/syncdelay", "", 0, false},
      {" /syncdelay:'-5'", "/syncdelay", "-5", -5, false},
      {" /syncdelay:' 7 '", "/syncdelay", " 7 ", 7, false},
      {" /syncdelay:7x", "/syncdelay", "7x", 0, false},
      {" /syncdelay=$1F", "/SYNCDELAY", "$1F", 31, false},
      // The very last word: a value switch with an empty value, and a flag.
      {" /LOG=X /sec", "/sec", "", 0, true},
      {" /sec 10", "/sec", "", 0, true},
      {" /LOG=X", "/L", "", 0, false},
      {" /LOG=X -l", "/L", "", 0, true},
      {" /LOG=C:\\X-L", "/LOG", "C:\\X", 0, false},
      {" /LOG=C:\\X-L", "/L", "", 0, true},
      {" /DEBUG:", "/DEBUG", "", 0, false},
      {" /debug", "/DEBUG", "", 0, true},
      {" -Debug /LOG=X", "/DEBUG", "", 0, true},
      {" /DEBUGGER", "/DEBUG", "", 0, false},
      // The first well-formed occurrence wins.
      {" /POS /POS=12 /POS=13", "/POS", "12", 12, true},
      {" /sec:20 /sec=30", "/sec", "20", 20, false},
      // A quoted stretch may hold blanks, '-' and '/'; an open quote runs to the end.
      {" /DAT='A B'/C", "/DAT", "A B", 0, false},
      {" /DAT='A B /NOLOG", "/DAT", "A B /NOLOG", 0, false},
      {" /DAT=a'b c'd -x", "/DAT", "ab cd", 0, false},
      {"", "/LOG", "", 0, false},
      {" /20 /sec=30", "/20", "", 0, true},
      {" /200", "/20", "", 0, false},
      // Only a blank separates: a tab is part of the switch, or of its value.
      {" /NOTRAP\t/TRAP", "/NOTRAP", "", 0, false},
      {" /NOTRAP\t/TRAP", "/TRAP", "", 0, true},
      {" /sec=10\t/NOLOG", "/sec", "10\t", 0, false},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " asking " + c.name);
    SetCmdLine(c.line);
    EXPECT_EQ(SwitchText(c.name), c.text);
    // The quoted ' 7 ' must give 7, although ReadNumber by itself refuses a trailing blank.
    EXPECT_EQ(SwitchNumber(c.name), c.number);
    EXPECT_EQ(IsSwitch(c.name), c.flag);
  }
  // CmdLine outlives this test, so it is emptied for whichever test runs next.
  SetCmdLine("");
}

TEST(SwitchQueries, PositionsCountFromOne) {
  // Blank at 1, /LOG at 2 to 5, '=' at 6, X at 7, blank at 8, /sec at 9 to 12, ':' at 13 and the 5
  // at 14.
  SetCmdLine(" /LOG=X /sec:5");
  EXPECT_EQ(FindSwitch("/LOG", true), 2u);
  EXPECT_EQ(FindSwitch("/LOG", false), 0u);
  EXPECT_EQ(FindSwitch("/sec", true), 9u);
  EXPECT_EQ(SwitchValueAt(14), "5");
  // One past the last character: a position beyond the line gives an empty value, not an error.
  EXPECT_EQ(SwitchValueAt(15), "");
  EXPECT_EQ(SwitchValueAt(8), "");  // a blank
  SetCmdLine("");
}

// Within this unnamed namespace the fixture's name hides the CmdLineBuild struct of switches.h.
class CmdLineBuild : public EnvTest {
 protected:
  // One PATH entry ends in a backslash and the others do not, so the search has to join a file
  // name to both kinds.
  CmdLineBuild() : EnvTest({"PATH=C:\\NONE;C:\\TOOLS\\;C:\\MORE"}) {}
  // Builds the command line in a program of its own; gives the exit code.
  int Build(const std::string& tail) { return Run(tail, BuildCmdLine); }
};

TEST_F(CmdLineBuild, TheTailAloneWithoutASwitchFile) {
  EXPECT_EQ(Build(" /LOG=C:\\X.LOG /sec=20"), 0);
  EXPECT_EQ(CmdLine(), " /LOG=C:\\X.LOG /sec=20");
  EXPECT_EQ(Console(), "");
  // A clock still at 0 shows that start-up made no pause.
  EXPECT_EQ(m().Ticks(), 0u);
}

TEST_F(CmdLineBuild, OnlyCommentsAndBlankLinesChangeNothing) {
  dir.Write("DOOR/SW.CFG", "; the door's switches\r\n\r\n   \r\n  ; indented comment\r\n;/NOLOG\r\n");
  Build(" /cmdline=SW.CFG");
  // Not even the separating blank is added for a line that holds no switch.
  EXPECT_EQ(CmdLine(), " /cmdline=SW.CFG");
  EXPECT_EQ(Console(), "");
  EXPECT_TRUE(Tones().empty());
}

TEST_F(CmdLineBuild, ASwitchBeforeACommentAddsABlankAndTheSwitchOnly) {
  dir.Write("DOOR/SW.CFG", "/NOLOG ; no private log on this node\r\n");
  Build(" /cmdline=SW.CFG");
  // The blank before the ';' goes together with the comment; the one blank before /NOLOG is the
  // separator.
  EXPECT_EQ(CmdLine(), " /cmdline=SW.CFG /NOLOG");
  EXPECT_TRUE(IsSwitch("/NOLOG"));
}

TEST_F(CmdLineBuild, LeadingBlanksStayAndEachLineAddsABlank) {
  // Mixes the line ends CR LF, LF alone and CR alone, and closes with none. The two leading blanks
  // stay behind the separator, making three before /sec, while the blanks after /20 are dropped.
  dir.Write("DOOR/SW.CFG", "  /sec=20\r\n/LOG=C:\\L.LOG\n/20   \r/NOLABELS");  // no final line end
  Build(" /cmdline=SW.CFG");
  EXPECT_EQ(CmdLine(), " /cmdline=SW.CFG   /sec=20 /LOG=C:\\L.LOG /20 /NOLABELS");
  EXPECT_EQ(SwitchNumber("/sec"), 20);
}

TEST_F(CmdLineBuild, OverTheLimitWarnsOnceAfterTheWholeFileAndCutsAt255) {
  std::string file;
  // Each line is 38 characters and adds 39 with its separator, so the running length reaches 16 +
  // 390 = 406, well past 255.
  for (int i = 0; i < 10; ++i) file += "/SWITCH" + std::to_string(i) + std::string(30, 'x') + "\r\n";
  dir.Write("DOOR/SW.CFG", file);
  Build(" /cmdline=SW.CFG");
  std::string expected = " /cmdline=SW.CFG";
  for (int i = 0; i < 10; ++i) expected += " /SWITCH" + std::to_string(i) + std::string(30, 'x');
  expected.resize(255);
  EXPECT_EQ(CmdLine(), expected);
  const std::string warning =
      "\r\nWARNING - Limit of 255 characters exceeded building command line!\r\n"
      "Command line processed is:\r\n" +
      expected + "\r\n\r\n\r\n";
  // Comparing the whole console proves that the warning comes once, though several lines follow
  // the one that overflowed.
  EXPECT_EQ(Console(), warning);
  std::vector<platform::ToneSpan> tones = Tones();
  // Stops the test here on a wrong count, before tones[0] is read.
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0], (platform::ToneSpan{900, 0, 75}));
  // Beyond the 75 of the first tone, the clock moves 5000 while the warning stays on show.
  EXPECT_EQ(m().Ticks(), 75u + 5000);
}

TEST_F(CmdLineBuild, ExactlyFullIsNoWarningAndTheRunningLengthCountsWhatWasCut) {
  // 16 + 1 + 238 = 255: full, no warning.
  dir.Write("DOOR/SW.CFG", "/" + std::string(237, 'A') + "\r\n");
  Build(" /cmdline=SW.CFG");
  EXPECT_EQ(CmdLine().Length(), 255u);
  EXPECT_EQ(Console(), "");
  // Once full, a further line is lost entirely but still counts.
  m().ClearConsole();
  dir.Write("DOOR/SW.CFG", "/" + std::string(237, 'A') + "\r\n/B\r\n");
  Build(" /cmdline=SW.CFG");
  EXPECT_EQ(CmdLine().Length(), 255u);
  EXPECT_FALSE(IsSwitch("/B"));
  // The warning goes by the running length, 255 + 1 + 2 = 258; the stored length is 255 in both
  // runs and could not tell them apart.
  EXPECT_NE(Console().find("WARNING - Limit of 255"), std::string::npos);
}

TEST_F(CmdLineBuild, LongLinesNulBytesAndCtrlZ) {
  // A line of 300 characters counts with its first 255; a NUL is a character
  // like any other; a Ctrl-Z ends the text.
  std::string file = std::string(300, 'L') + "\r\n" + std::string("/A\0B", 4) + "\r\n/C\x1A/D\r\n";
  dir.Write("DOOR/SW.CFG", file);
  Build(" /cmdline=SW.CFG");
  std::string expected = " /cmdline=SW.CFG " + std::string(300, 'L');
  expected.resize(255);
  EXPECT_EQ(CmdLine(), expected);
  // The long line counts as 255, so the running length is 16 + 1 + 255 = 272.
  EXPECT_NE(Console().find("WARNING"), std::string::npos);

  m().ClearConsole();
  // The count of 4 keeps the NUL and the B after it in the string. The \x1A escape ends at the
  // '/', which is no hex digit.
  dir.Write("DOOR/SW.CFG", std::string("/A\0B", 4) + "\r\n/C\x1A/D\r\n");
  Build(" /cmdline=SW.CFG");
  // 16 + 5 + 3 = 24 characters; without the count the expected text would end at the NUL.
  EXPECT_EQ(CmdLine(), std::string(" /cmdline=SW.CFG /A\0B /C", 24));
  EXPECT_FALSE(IsSwitch("/D"));
}

TEST_F(CmdLineBuild, FoundInTheCurrentDirectoryFirstThenAlongPath) {
  dir.Write("TOOLS/SW.CFG", "/FROMTOOLS\r\n");
  dir.Write("MORE/SW.CFG", "/FROMMORE\r\n");
  Build(" /cmdline=sw.cfg");
  EXPECT_EQ(CmdLine(), " /cmdline=sw.cfg /FROMTOOLS");
  dir.Write("DOOR/SW.CFG", "/FROMDOOR\r\n");
  Build(" /cmdline=sw.cfg");
  EXPECT_EQ(CmdLine(), " /cmdline=sw.cfg /FROMDOOR");
}

TEST_F(CmdLineBuild, ANameWithADirectoryIsNotLookedForAlongPath) {
  dir.Write("TOOLS/SW.CFG", "/FROMTOOLS\r\n");
  Build(" /cmdline=C:\\TOOLS\\SW.CFG");
  EXPECT_EQ(CmdLine(), " /cmdline=C:\\TOOLS\\SW.CFG /FROMTOOLS");
  // Answers the prompt of the next build, which finds no file and waits for Enter.
  m().keys().Type("\r");
  Build(" /cmdline=C:\\MORE\\SW.CFG");
  // The same file name does exist in C:\TOOLS, which is on PATH, but the given directory rules
  // that search out.
  EXPECT_EQ(CmdLine(), " /cmdline=C:\\MORE\\SW.CFG");
  EXPECT_NE(Console().find("Unable to find C:\\MORE\\SW.CFG anywhere in your PATH"), std::string::npos);
}

TEST_F(CmdLineBuild, AMissingFileCostsOneEnterAndNothingElse) {
  struct Case {
    const char* meaning;
    const char* tail;
    const char* value;
  } cases[] = {
      {"not anywhere", " /cmdline=NOWHERE.CFG /sec=5", "NOWHERE.CFG"},
      {"a directory of that name", " /cmdline=TOOLS /sec=5", "TOOLS"},
      {"a directory named with its path", " /cmdline=C:\\TOOLS\\ /sec=5", "C:\\TOOLS\\"},
  };
  // Writing a file into TOOLS makes the directory exist, which the second and third cases rely on.
  dir.Write("TOOLS/X", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meaning);
    m().ClearConsole();
    // Enter is for the prompt; the K behind it is a marker that must be left over.
    m().keys().Type("\rK");
    EXPECT_EQ(Build(c.tail), 0);
    EXPECT_EQ(CmdLine(), c.tail);
    EXPECT_EQ(Console(), std::string("Unable to find ") + c.value +
                             " anywhere in your PATH\r\nPress ENTER to continue\r\n\r\n");
    // A K still waiting proves that the build took one key and no more. Reading it also empties
    // the queue for the next case.
    ASSERT_TRUE(m().KeyWaiting());
    EXPECT_EQ(m().ReadKey().ascii, 'K');
  }
}

TEST_F(CmdLineBuild, DebugShowsTheLineAndItsLengthAndPausesASecond) {
  dir.Write("DOOR/SW.CFG", "/DEBUG\r\n");
  Build(" /cmdline=SW.CFG");
  // 16 + 1 + 6 = 23. The two blanks after "Command Line:" are the label's own and the one the line
  // begins with.
  EXPECT_EQ(Console(), "\r\nCommand Line Length: 23\r\nCommand Line:  /cmdline=SW.CFG /DEBUG\r\n\r\n");
  EXPECT_EQ(m().Ticks(), 1000u);
}

TEST_F(CmdLineBuild, DebugShowsAFullLineToItsEnd) {
  // /DEBUG comes first so that it survives the cut, while END lies beyond the limit and is lost.
  std::string file = "/DEBUG /" + std::string(300, 'A') + "END\r\n";
  dir.Write("DOOR/SW.CFG", file);
  Build(" /cmdline=SW.CFG");
  ASSERT_EQ(CmdLine().Length(), 255u);
  // Searched for rather than compared whole, because this line also overflows and brings the
  // warning with it.
  EXPECT_NE(Console().find("\r\nCommand Line Length: 255\r\nCommand Line: " + CmdLine().Str() + "\r\n\r\n"),
            std::string::npos)
      << Console();
}

// The switch file is opened by the very name the search found it under:
// a name that differs only in case is another file on this host.
TEST_F(CmdLineBuild, OpenedByThePathItWasFoundUnder) {
  // Needs a host file system that tells case apart; elsewhere the second write would replace the
  // first file.
  dir.Write("DOOR/sw.cfg", "/LOWER\r\n");
  dir.Write("DOOR/SW.CFG", "/UPPER\r\n");
  Build(" /cmdline=sw.cfg");
  EXPECT_EQ(CmdLine(), " /cmdline=sw.cfg /LOWER");
  Build(" /cmdline=SW.CFG");
  EXPECT_EQ(CmdLine(), " /cmdline=SW.CFG /UPPER");
}

// A directory whose DOS form is longer than a DOS name could be.
constexpr const char* kLongDir = "A_DIRECTORY_WHOSE_DOS_FORM_IS_LONGER_THAN_A_DOS_NAME_0123456789";

class LongDirCmdLine : public EnvTest {
 protected:
  // The long directory is on PATH too, so the test can reach it by search as well as by full name.
  LongDirCmdLine() : EnvTest({std::string("PATH=C:\\NONE;C:\\") + kLongDir}) {}
  int Build(const std::string& tail) { return Run(tail, BuildCmdLine); }
};

TEST_F(LongDirCmdLine, FoundAndReadWithItsPathOrAlongPath) {
  dir.Write(std::string(kLongDir) + "/NODE1.CFG", "/FROMLONG\r\n");
  Build(" /cmdline=NODE1.CFG");
  EXPECT_EQ(CmdLine(), " /cmdline=NODE1.CFG /FROMLONG");
  std::string named = std::string(" /cmdline=C:\\") + kLongDir + "\\NODE1.CFG";
  Build(named);
  EXPECT_EQ(CmdLine(), named + " /FROMLONG");
  EXPECT_EQ(Console().find("Unable to find"), std::string::npos);
}

TEST_F(CmdLineBuild, AReadErrorInAnOpenedSwitchFileIsFatal) {
  dir.Write("DOOR/SW.CFG", "/NOLOG\r\n");
  m().FailReads("C:\\DOOR\\SW.CFG", 100, platform::SimMachine::kHoldForever);
  // The read error's own number becomes the exit code.
  EXPECT_EQ(Build(" /cmdline=SW.CFG"), 100);
  EXPECT_NE(Console().find("Runtime error 100 at"), std::string::npos);
  // A file that was found but cannot be read must not be reported as missing.
  EXPECT_EQ(Console().find("Unable to find"), std::string::npos);
}

TEST_F(CmdLineBuild, TheSwitchFileIsOnlyRead) {
  // The last line has no line end, so a build that completed it would show up in the comparison.
  const std::string bytes = "/NOLOG\r\n/sec=10";
  dir.Write("DOOR/SW.CFG", bytes);
  Build(" /cmdline=SW.CFG");
  EXPECT_EQ(dir.Read("DOOR/SW.CFG"), bytes);
  EXPECT_EQ(m().files().OpenCount(), 0u);
  // FileMode belongs to the runtime, not to one file, so a changed value would outlast the build.
  EXPECT_EQ(runtime::FileMode(), runtime::kDefaultFileMode);
}

}  // namespace
}  // namespace environment
