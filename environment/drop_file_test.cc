/*
 * Runs the loader against real files in a scratch DOOR directory and checks the record, the
 * console text, the tones and the exit code. Most cases start from StandardLines, spoil one line
 * or cut the file short, and load it through DropFileTest::Load. The LocalTestMode fixtures add
 * the environment variable that lets the loader write its own file. Door() and DropFileName() are
 * shared by all tests, so each result is read after the load that set it.
 */
#include "environment/drop_file.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "environment/door_info.h"
#include "hostdata/io_errors.h"
#include "tests/environment/env_fixture.h"
#include "tools/bbs_writer.h"

namespace environment {
namespace {

using environment_test::EnvTest;

const char kProblem[] =
    "A problem occurred interpeting the SFDOORS.DAT file\r\n"
    "This may be due to someone creating a \"non standard\" file!\r\n";

// What the screen shows for one bad number line; several reports simply follow one another.
std::string Report(const std::string& label) { return kProblem + label + "\r\n"; }

// Values not set here come from DropSpec's defaults, such as the 60 minutes of time left and the
// phone number that the first test expects.
std::vector<std::string> StandardLines() {
  bbsfiles::DropSpec spec;
  spec.user_number = 42;
  spec.user_name = "Jane Caller";
  spec.baud_rate = 14400;
  spec.port = 2;
  spec.system_path = "C:\\SF\\";
  spec.security_level = 50;
  spec.this_time = 45;
  spec.time_on = 36000;
  spec.extra_time = 120;
  spec.dte_lock = true;
  spec.max_baud = 38400;
  spec.node = 3;
  return bbsfiles::DropFileLines(spec);
}

// The default count is above the 32 lines of a file, so it means all of them. The last line gets
// its line end too.
std::string Join(const std::vector<std::string>& lines, std::size_t count = 99) {
  std::string out;
  for (std::size_t i = 0; i < lines.size() && i < count; ++i) out += lines[i] + "\r\n";
  return out;
}

// The lines of the standard file with line n (from 1) replaced.
std::string WithLine(std::size_t n, const std::string& text) {
  std::vector<std::string> lines = StandardLines();
  lines[n - 1] = text;
  return Join(lines);
}

class DropFileTest : public EnvTest {
 protected:
  explicit DropFileTest(std::vector<std::string> environment = {}) : EnvTest(std::move(environment)) {}
  // Returns the program's exit code. A tail given by a test replaces the default one whole,
  // including its /LOG switch.
  int Load(const std::string& tail = " /LOG=C:\\X.LOG") { return Run(tail, LoadDropFile); }
  // Without a stamp the file keeps the time at which it was written, which makes it newer than
  // those stamped with a date in 1994.
  void WriteDrop(const std::string& name, const std::string& bytes, long stamp_s = 0) {
    dir.Write("DOOR/" + name, bytes);
    if (stamp_s != 0) {
      timeval times[2] = {{stamp_s, 0}, {stamp_s, 0}};
      ASSERT_EQ(::utimes(dir.Join("DOOR/" + name).c_str(), times), 0);
    }
  }
};

// Rate, port, level, minutes and node all differ, so a swap among these reads would show up.
TEST_F(DropFileTest, AStandardFileFillsAllThirtyTwoFields) {
  WriteDrop("SFDOORS.DAT", Join(StandardLines()));
  EXPECT_EQ(Load(), 0);
  const DoorInfo& d = Door();
  EXPECT_EQ(d.UserNumber, 42);
  EXPECT_EQ(d.UserName, "Jane Caller");
  EXPECT_EQ(d.NameLine2, "Jane Caller");
  EXPECT_EQ(d.NameLine3, "Jane Caller");
  EXPECT_EQ(d.BaudRate, 14400);
  EXPECT_EQ(d.PortNumber, 2);
  EXPECT_EQ(d.TimeLeft, 60);
  EXPECT_EQ(d.TimeMidnight, 999);
  EXPECT_EQ(d.SystemPath, "C:\\SF\\");
  EXPECT_TRUE(d.Ansi);
  EXPECT_EQ(d.SecurityLevel, 50);
  EXPECT_EQ(d.Uploads, 0);
  EXPECT_EQ(d.Downloads, 0);
  EXPECT_EQ(d.ThisTime, 45);
  EXPECT_EQ(d.TimeOn, 36000);
  EXPECT_EQ(d.ExtraTime, 120);
  EXPECT_FALSE(d.SysopFlag);
  EXPECT_FALSE(d.FrontEndFlag);
  EXPECT_TRUE(d.DteLock);
  EXPECT_EQ(d.MaxBaud, 38400);
  EXPECT_FALSE(d.Line21Flag);
  EXPECT_EQ(d.LastMessageArea, 1);
  EXPECT_EQ(d.LastFileArea, 1);
  EXPECT_EQ(d.NodeNumber, 3);
  EXPECT_EQ(d.DlsPerDay, 10);
  EXPECT_EQ(d.KDownloaded, 0);
  EXPECT_EQ(d.PhoneNumber, "503-555-0142");
  EXPECT_EQ(d.City, "Portland, OR");
  EXPECT_EQ(DropFileName(), "SFDOORS.DAT");
  EXPECT_EQ(Console(), "");
  EXPECT_TRUE(Tones().empty());
  // The loader must close the drop file before it returns.
  EXPECT_EQ(m().files().OpenCount(), 0u);
}

TEST_F(DropFileTest, NumberLinesTheirBitsAndTheirReports) {
  struct Case {
    const char* meaning;
    std::size_t line;
    std::string text;
    std::int32_t baud;
    int port;
    const char* report;  // label, or "" for none
  } cases[] = {
      {"a trailing blank on the rate makes the session local", 5, "19200 ", 0, 0, "Baud Rate"},
      {"rate 0 takes the port away", 5, "0", 0, 0, ""},
      {"leading blanks are read", 5, "  2400", 2400, 2, ""},
      {"hexadecimal", 5, "$960", 2400, 2, ""},
      {"an empty rate line", 5, "", 0, 0, "Baud Rate"},
      {"port 257 keeps its low 8 bits", 6, "257", 14400, 1, ""},
      {"port -1 keeps its low 8 bits", 6, "-1", 14400, 255, ""},
      {"a port that is no number", 6, "COM2", 14400, 0, "Com Port"},
      {"a NUL in a number", 6, std::string("2\0", 2), 14400, 0, "Com Port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meaning);
    // The console text gathers over the loads, so each case starts with an empty one.
    m().ClearConsole();
    WriteDrop("SFDOORS.DAT", WithLine(c.line, c.text));
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(Door().BaudRate, c.baud);
    EXPECT_EQ(Door().PortNumber, c.port);
    EXPECT_EQ(Console(), *c.report ? Report(c.report) : "");
  }
}

// The 16-bit field turns 65537 into 1. In the 8-bit fields 513 is 2 * 256 + 1 and leaves 1, -2
// leaves 254, and 300 - 256 leaves 44. The security level is wide enough to keep its sign.
TEST_F(DropFileTest, WideNumbersKeepTheirLowBits) {
  std::vector<std::string> lines = StandardLines();
  lines[19] = "65537";   // MaxBaud
  lines[21] = "513";     // LastMessageArea
  lines[22] = "-2";      // LastFileArea
  lines[23] = "300";     // NodeNumber
  lines[10] = "-5";      // SecurityLevel: signed 32 bits
  WriteDrop("SFDOORS.DAT", Join(lines));
  Load();
  EXPECT_EQ(Door().MaxBaud, 1);
  EXPECT_EQ(Door().LastMessageArea, 1);
  EXPECT_EQ(Door().LastFileArea, 254);
  EXPECT_EQ(Door().NodeNumber, 44);
  EXPECT_EQ(Door().SecurityLevel, -5);
  EXPECT_EQ(Console(), "");
}

TEST_F(DropFileTest, TheProblemReportChirpsThreeTimesAndPausesHalfASecond) {
  WriteDrop("SFDOORS.DAT", WithLine(11, "high"));
  Load();
  EXPECT_EQ(Console(), Report("Security Level"));
  EXPECT_EQ(Pitches(), (std::vector<std::uint16_t>{800, 600, 800, 600, 800, 600}));
  // Three chirps of 250 ms and the pause of 500 ms make 1250 ms in all.
  EXPECT_EQ(m().Ticks(), 3u * (150 + 100) + 500);
  EXPECT_EQ(Door().SecurityLevel, 0);
  EXPECT_EQ(Door().ThisTime, 45);  // loading goes on
}

TEST_F(DropFileTest, AShortFileReportsTheMissingNumbersAndLeavesTextsEmpty) {
  const std::string five = Report("dls_today") + Report("daily bytes") + Report("bytes_today") +
                           Report("k uploaded") + Report("k downloaded");
  struct Case {
    const char* meaning;
    std::string bytes;
    std::int32_t dls_per_day;
  } cases[] = {
      {"ends after line 24", Join(StandardLines(), 24), 1},
      {"ends after line 24 without a line end", Join(StandardLines(), 24).substr(0, Join(StandardLines(), 24).size() - 2), 1},
      {"ends after line 25", Join(StandardLines(), 25), 10},
      {"a Ctrl-Z after line 24", Join(StandardLines(), 24) + "\x1A" + "10\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meaning);
    m().ClearConsole();
    WriteDrop("SFDOORS.DAT", c.bytes);
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(Door().NodeNumber, 3);
    EXPECT_EQ(Door().DlsPerDay, c.dls_per_day);
    EXPECT_EQ(Door().DlsToday, 0);
    EXPECT_EQ(Door().KDownloaded, 0);
    EXPECT_EQ(Door().PhoneNumber, "");
    EXPECT_EQ(Door().City, "");
    // The missing phone and city add nothing here, because text lines are not checked.
    EXPECT_EQ(Console(), five);
  }
}

// The blank in " T" is the first character, so that line counts as false, and "tx" counts as true.
TEST_F(DropFileTest, FlagLinesCountOnlyALeadingT) {
  const std::pair<const char*, bool> cases[] = {{"TRUE", true}, {"true", true}, {"T", true},  {"tx", true},
                                                {"F", false},   {"No", false},  {"1", false}, {"", false},
                                                {" T", false},  {"FALSE", false}};
  for (auto [text, on] : cases) {
    SCOPED_TRACE(text);
    WriteDrop("SFDOORS.DAT", WithLine(10, text));
    Load();
    EXPECT_EQ(Door().Ansi, on);
  }
  EXPECT_EQ(Console(), "");  // flag lines are never reported
}

// The name has 40 characters and keeps 30. The path has 3 + 97 = 100 and keeps 80, which leaves 77
// of the letters after "C:\".
TEST_F(DropFileTest, TextLinesAreCutToTheirWidths) {
  std::vector<std::string> lines = StandardLines();
  lines[1] = std::string(30, 'N') + "0123456789";
  lines[8] = "C:\\" + std::string(97, 'P');
  lines[30] = "503-555-0142-9";
  lines[31] = std::string(300, 'C');
  WriteDrop("SFDOORS.DAT", Join(lines));
  Load();
  EXPECT_EQ(Door().UserName, std::string(30, 'N'));
  EXPECT_EQ(Door().SystemPath, ("C:\\" + std::string(77, 'P')));
  EXPECT_EQ(Door().PhoneNumber, "503-555-0142");
  EXPECT_EQ(Door().City, std::string(30, 'C'));
}

TEST_F(DropFileTest, TheNewestOfTheFourDropFilesIsRead) {
  constexpr long kBase = 770000000;  // 1994
  // Each file carries its own name as the user name, so the record itself shows which one was
  // read.
  auto file_for = [](const char* name) {
    std::vector<std::string> lines = StandardLines();
    lines[1] = name;
    return Join(lines);
  };
  struct Case {
    const char* meaning;
    long doors, main, mess, file;  // 0: absent
    const char* chosen;
  } cases[] = {
      {"SFFILE.DAT changed later", kBase, 0, 0, kBase + 600, "SFFILE.DAT"},
      {"equal stamps: the earlier name", kBase, 0, 0, kBase, "SFDOORS.DAT"},
      {"a later one beats an earlier later one", kBase, kBase + 1200, kBase + 600, 0, "SFMAIN.DAT"},
      {"strictly greater than the candidate", kBase, kBase + 600, kBase + 600, kBase + 600, "SFMAIN.DAT"},
      {"SFDOORS.DAT absent", 0, 0, kBase, 0, "SFMESS.DAT"},
      {"older than SFDOORS.DAT", kBase + 600, kBase, kBase, kBase, "SFDOORS.DAT"},
  };
  // In the third case SFMESS.DAT is newer than SFDOORS.DAT but older than SFMAIN.DAT, so the
  // comparison must be with the best so far and not with the first file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meaning);
    const std::pair<const char*, long> files[] = {
        {"SFDOORS.DAT", c.doors}, {"SFMAIN.DAT", c.main}, {"SFMESS.DAT", c.mess}, {"SFFILE.DAT", c.file}};
    for (auto [name, stamp] : files) {
      // A file left over from the case before would otherwise join the choice.
      std::filesystem::remove(dir.Join(std::string("DOOR/") + name));
      if (stamp != 0) WriteDrop(name, file_for(name), stamp);
    }
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(DropFileName(), c.chosen);
    EXPECT_EQ(Door().UserName, c.chosen);
  }
}

// With none of the four files there, the choice falls back to the first name. The program ends
// with exit code 0 after a single chirp, unlike the three of a bad number.
TEST_F(DropFileTest, NoDropFileAtAllEndsTheProgram) {
  m().keys().Type("x");
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(DropFileName(), "SFDOORS.DAT");
  EXPECT_EQ(Console(), "Unable to find SFDOORS.DAT\r\n" + hostdata::IoErrorText(2) + "\r\n");
  EXPECT_EQ(Pitches(), (std::vector<std::uint16_t>{800, 600}));
}

// An explicit name is final, even with a good SFDOORS.DAT at hand. The exit code is 0 here as
// well, so the flag is what proves that LoadDropFile did not return.
TEST_F(DropFileTest, DatNamingAMissingFileEndsTheProgramEvenWithSfdoorsThere) {
  WriteDrop("SFDOORS.DAT", Join(StandardLines()));
  bool went_on = false;
  int code = Run(" /DAT=c:\\bbs\\drop.dat", [&] {
    LoadDropFile();
    went_on = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(went_on);
  // The directory itself is missing, so the code is 3, path not found, where the test above gets
  // 2, file not found.
  EXPECT_EQ(Console(), "Unable to find c:\\bbs\\drop.dat\r\n" + hostdata::IoErrorText(3) + "\r\n");
  EXPECT_EQ(Pitches(), (std::vector<std::uint16_t>{800, 600}));
}

// Capitals are for the message alone; DropFileName() keeps the letters as typed.
TEST_F(DropFileTest, DatNamesTheFileAndDebugShowsItInCapitals) {
  WriteDrop("SFDOORS.DAT", WithLine(2, "From SFDOORS"));
  dir.Write("NODE7/drop.dat", WithLine(2, "From DAT"));
  Load(" /DAT=C:\\node7\\drop.dat /DEBUG");
  EXPECT_EQ(DropFileName(), "C:\\node7\\drop.dat");
  EXPECT_EQ(Door().UserName, "From DAT");
  EXPECT_EQ(Console(), "C:\\NODE7\\DROP.DAT processed!\r\n");
}

// A readable SFFILE.DAT is there to be ignored: the count of opens stays 0 and the record holds
// its defaults. The message still appears because it stands outside the branch that reads.
TEST_F(DropFileTest, DoorSysReadsNothingAndDebugStillNamesSfdoors) {
  WriteDrop("SFFILE.DAT", Join(StandardLines()));
  Load(" /DOOR.SYS /DEBUG");
  EXPECT_EQ(Console(), "SFDOORS.DAT processed!\r\n");
  EXPECT_EQ(DropFileName(), "SFDOORS.DAT");
  EXPECT_EQ(Door().UserName, "");
  EXPECT_EQ(Door().BaudRate, 0);
  EXPECT_FALSE(Door().Ansi);
  EXPECT_EQ(m().files().counters().opens, 0u);
}

// The open succeeds and the first read fails, so CheckIo ends the program with the error as its
// exit code, and the text for a missing file does not appear.
TEST_F(DropFileTest, AReadErrorInTheOpenedFileIsFatal) {
  WriteDrop("SFDOORS.DAT", Join(StandardLines()));
  m().FailReads("C:\\DOOR\\SFDOORS.DAT", 100, platform::SimMachine::kHoldForever);
  EXPECT_EQ(Load(), 100);
  EXPECT_NE(Console().find("Runtime error 100 at"), std::string::npos);
  EXPECT_EQ(m().files().OpenCount(), 0u);
}

TEST_F(DropFileTest, GarbageNeverCrashesAndFollowsTheLineRules) {
  std::string garbage;
  // As 37 is odd, the values run through all 256 bytes before they repeat. Byte 26, Ctrl-Z, is
  // replaced by 0 because it would end the file early.
  for (int i = 0; i < 4000; ++i) garbage += static_cast<char>((i * 37 + 11) % 256 == 26 ? 0 : (i * 37 + 11) % 256);
  struct Case {
    const char* meaning;
    std::string bytes;
  } cases[] = {
      {"binary garbage", garbage},
      {"one very long line without a line end", std::string(10000, '7')},
      {"NUL bytes only", std::string(600, '\0')},
      {"an empty file", ""},
      {"line ends only", std::string(100, '\n')},
      {"CRs only", std::string(100, '\r')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meaning);
    WriteDrop("SFDOORS.DAT", c.bytes);
    EXPECT_EQ(Load(), 0);
    // Whatever the bytes are, the widths hold, and a rate of 0 goes with port 0.
    EXPECT_LE(Door().UserName.Length(), 30u);
    EXPECT_LE(Door().SystemPath.Length(), 80u);
    EXPECT_LE(Door().PhoneNumber.Length(), 12u);
    if (Door().BaudRate == 0) {
      EXPECT_EQ(Door().PortNumber, 0);
    }
  }
  // One long line of digits: too big for a number, so the first report;
  // everything after it reads as empty lines.
  m().ClearConsole();
  WriteDrop("SFDOORS.DAT", std::string(10000, '7'));
  Load();
  EXPECT_EQ(Door().UserNumber, 0);
  EXPECT_EQ(Door().DlsPerDay, 1);
  std::size_t reports = 0;
  for (std::size_t at = Console().find(kProblem); at != std::string::npos; at = Console().find(kProblem, at + 1))
    ++reports;
  EXPECT_EQ(reports, 20u);  // every number line but line 25
}

class LocalTestMode : public DropFileTest {
 protected:
  LocalTestMode() : DropFileTest({"LQ= QUA ", "SFPATH=C:\\SF"}) {}
};

// The list stops at 30 lines; the phone and city are only checked for being present, and the count
// of line ends covers all 32. The 36000 is ten o'clock in seconds after midnight.
TEST_F(LocalTestMode, WritesTheMadeUpFileAndReadsIt) {
  EXPECT_EQ(Load(" /L /POS=17 /ANSI /DTELOCK"), 0);
  EXPECT_EQ(Console(), "<<<<<     Running this program locally     >>>>>\r\n");
  std::vector<std::string> expected = {
      "17",    "Sysop", "Sysop", "Sysop", "0",    "0",     "255",   "999", "C:\\SF\\", "TRUE", "999",
      "0",     "0",     "255",   "36000", "0",    "FALSE", "FALSE", "TRUE", "19200",   "FALSE", "1",
      "1",     "1",     "2",     "3",     "4",    "5",     "6",     "7"};
  std::string written = dir.Read("DOOR/SFDOORS.DAT");
  EXPECT_EQ(written.substr(0, Join(expected).size()), Join(expected));
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 32);
  const DoorInfo& d = Door();
  EXPECT_EQ(d.UserNumber, 17);
  EXPECT_EQ(d.UserName, "Sysop");
  EXPECT_EQ(d.BaudRate, 0);
  EXPECT_EQ(d.PortNumber, 0);
  EXPECT_EQ(d.SystemPath, "C:\\SF\\");
  EXPECT_TRUE(d.Ansi);
  EXPECT_EQ(d.SecurityLevel, 999);
  EXPECT_EQ(d.ThisTime, 255);
  EXPECT_EQ(d.TimeOn, 36000);
  EXPECT_TRUE(d.DteLock);
  EXPECT_FALSE(d.SysopFlag);
  EXPECT_EQ(d.MaxBaud, 19200);
  EXPECT_EQ(d.NodeNumber, 1);
  EXPECT_EQ(d.DlsPerDay, 2);
  EXPECT_EQ(d.KDownloaded, 7);
  EXPECT_FALSE(d.PhoneNumber.Empty());
  EXPECT_FALSE(d.City.Empty());
}

// The old content is longer than the new, so any z left would show that the file was overwritten
// without being emptied. SFMAIN.DAT has a stamp from 1994 and loses to the file just written. The
// small /l works like the capital one.
TEST_F(LocalTestMode, AnExistingFileIsEmptiedAndTheNewOneIsTheNewest) {
  WriteDrop("SFDOORS.DAT", Join(StandardLines()) + std::string(5000, 'z'));
  WriteDrop("SFMAIN.DAT", Join(StandardLines()), 770000000);
  Load(" /l");
  EXPECT_EQ(DropFileName(), "SFDOORS.DAT");
  EXPECT_EQ(Door().UserName, "Sysop");
  EXPECT_EQ(dir.Read("DOOR/SFDOORS.DAT").find('z'), std::string::npos);
  EXPECT_EQ(Door().UserNumber, 0);  // no /POS
  EXPECT_EQ(Door().SecurityLevel, 999);
}

// The two steps are independent: /L writes SFDOORS.DAT in any case, and /DAT then decides what is
// read.
TEST_F(LocalTestMode, WithDatTheMadeUpFileIsWrittenButTheDatFileRead) {
  dir.Write("DOOR/MINE.DAT", Join(StandardLines()));
  Load(" /L /DAT=MINE.DAT");
  EXPECT_TRUE(dir.Exists("DOOR/SFDOORS.DAT"));
  EXPECT_EQ(Door().UserName, "Jane Caller");
  EXPECT_EQ(DropFileName(), "MINE.DAT");
}

// Another holder keeps the file, so Rewrite fails with code 5, access denied. The program ends
// before any drop file is read, and the held file keeps its content.
TEST_F(LocalTestMode, ACreateFailureEndsWithoutABeep) {
  WriteDrop("SFDOORS.DAT", "held");
  ASSERT_EQ(m().HoldFile("C:\\DOOR\\SFDOORS.DAT", 0x12, platform::SimMachine::kHoldForever), 0);
  bool went_on = false;
  EXPECT_EQ(Run(" /L", [&] {
              LoadDropFile();
              went_on = true;
            }),
            0);
  EXPECT_FALSE(went_on);
  EXPECT_EQ(Console(), "<<<<<     Running this program locally     >>>>>\r\n"
                       "Unable to create the file SFDOORS.DAT\r\nIO Error: " +
                           hostdata::IoErrorText(5) + "\r\n");
  EXPECT_TRUE(Tones().empty());
  EXPECT_EQ(dir.Read("DOOR/SFDOORS.DAT"), "held");
}

// The variable alone does not start the mode. SFFILE.DAT is the one file there, so it is chosen
// and read without a message.
TEST_F(LocalTestMode, WithoutSlashLNothingIsWritten) {
  WriteDrop("SFFILE.DAT", Join(StandardLines()));
  Load(" /LOG=C:\\X.LOG");
  EXPECT_FALSE(dir.Exists("DOOR/SFDOORS.DAT"));
  EXPECT_EQ(Door().UserName, "Jane Caller");
  EXPECT_EQ(Console(), "");
}

class LocalTestModeSmallLetters : public DropFileTest {
 protected:
  LocalTestModeSmallLetters() : DropFileTest({"lq=qua"}) {}
};

// Even with /L the value qua does not match, so no file is made up and the host's own file is
// read.
TEST_F(LocalTestModeSmallLetters, TheValueMustBeInCapitals) {
  WriteDrop("SFFILE.DAT", Join(StandardLines()));
  Load(" /L");
  EXPECT_FALSE(dir.Exists("DOOR/SFDOORS.DAT"));
  EXPECT_EQ(DropFileName(), "SFFILE.DAT");
  EXPECT_EQ(Door().UserName, "Jane Caller");
}

}  // namespace
}  // namespace environment
