// The journal of whole sessions run in-process on the simulated machine:
// its line format, where its lines go, and the end of every kind of session
// appearing once with its cause (the time limit and the inactivity end on
// the simulated clock, without waiting).
#include "environment/journal.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/serial_line_memory.h"
#include "platform/sim_machine.h"
#include "runtime/command_tail.h"
#include "runtime/system.h"
#include "session/program.h"
#include "tests/support/session_bbs.h"

namespace environment {
namespace {

using testing_support::ReadFile;
using testing_support::SessionBbs;
using testing_support::SimHarness;

// The last newline gives no empty entry, so "a\nb\n" and "a\nb" both give two lines. An empty line
// in between is kept as "" and so fails the pattern in Events.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The event and its text of each line, after the time stamp, the process
// and the node.
std::vector<std::string> Events(const std::string& journal) {
  // The whole line must match, so a stray byte in front of the stamp counts as a fault. The node
  // may be "-" instead of a number. Only groups 2 and 3 are used: the node is dropped, and a test
  // that cares for it has to search the raw text.
  static const std::regex kLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d listara\[\d+\] node (\d+|-) ([a-z]+): (.*))");
  std::vector<std::string> events;
  for (const std::string& line : Lines(journal)) {
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) {
      // A bad line fails the test but does not stop it: the remaining lines are still gathered,
      // and the comparison that follows shows them too.
      ADD_FAILURE() << "not a journal line: [" << line << "]";
      continue;
    }
    events.push_back(m[2].str() + ": " + m[3].str());
  }
  return events;
}

// Each comparison adds 1 or 0, so the result is the number of events that start with the prefix.
int CountPrefix(const std::vector<std::string>& events, const std::string& prefix) {
  int n = 0;
  for (const std::string& e : events) n += e.starts_with(prefix);
  return n;
}

using DropEdit = std::function<void(bbsfiles::DropSpec&)>;

// The port given here has to agree with line(1), which the scripts of the remote cases use to
// deliver keys and drop the carrier.
void Remote(bbsfiles::DropSpec& drop) {
  drop.port = 1;
  drop.baud_rate = 19200;
}

// One session ready to run: the constructor writes the drop file and sets up the machine and the
// command line, but starts nothing. A test can therefore still script keys, hold files or change
// the command tail before it calls Run.
struct Session {
  explicit Session(SessionBbs& bbs, std::vector<std::string> extra_env = {}, const DropEdit& edit = {})
      : journal(bbs.dir.Join("JOURNAL.LOG")) {
    bbsfiles::DropSpec drop = bbs.Drop();
    // In seconds since midnight: 10 * 3600 = 36000. The edit comes afterwards, so a test can
    // overrule this and every other field set so far.
    drop.time_on = 36000;  // the simulated clock starts at 10:00:00
    if (edit) edit(drop);
    bbs.WriteDrop(drop);
    // The order of the environment matters: the journal setting must stay at index 1, where the
    // loop below replaces it.
    platform::SimOptions options{.environment = {"LISTARA_DRIVE_C=" + bbs.dir.path(), "LISTARA_JOURNAL=" + journal},
                                 .host_cwd = bbs.door_dir};
    for (std::string& e : extra_env) {
      // A journal setting from the test takes the place of the default one, so the name is never
      // in the environment twice. Any other setting is added at the end.
      if (e.starts_with("LISTARA_JOURNAL=")) options.environment[1] = e;
      else options.environment.push_back(e);
    }
    sim = std::make_unique<SimHarness>(options);
    // Without /LOG= or /NOLOG the log setup would end the door before its first prompt. The path
    // lies on drive C, which is the scratch directory.
    runtime::SetCommandTail(" /LOG=C:\\SF\\CALLERS.LOG");
  }
  // The command tail is shared by the whole process, so it is cleared before another test can see
  // it.
  ~Session() { runtime::SetCommandTail(""); }
  int Run() { return sim->Run(session::ListaraProgram); }
  // Reads the default path even when the test has pointed LISTARA_JOURNAL elsewhere.
  std::string Journal() const { return ReadFile(journal); }

  std::string journal;
  std::unique_ptr<SimHarness> sim;
};

TEST(Journal, OneLinePerEventAppendedToTheFile) {
  SessionBbs bbs;
  Session s(bbs);
  // Text that is already there shows that the journal appends and does not start the file afresh.
  bbsfiles::WriteHostFile(s.journal, "an earlier line\n");
  // The keys in turn: past the banner, main menu 2, Enter to take the date offered (01-01-81), N
  // at the PKZIP question, and Q to leave.
  s.sim->machine().keys().TypeAt(1000, " ");
  s.sim->machine().keys().TypeAt(2000, "2");
  s.sim->machine().keys().TypeAt(3000, "\r");
  s.sim->machine().keys().TypeAt(4000, "n");
  s.sim->machine().keys().TypeAt(5000, "Q");
  ASSERT_EQ(s.Run(), 0);

  std::string journal = s.Journal();
  ASSERT_TRUE(journal.starts_with("an earlier line\n"));
  // "an earlier line" and its newline are 16 bytes. They have to go, since Events would report
  // them as no journal line.
  journal.erase(0, 16);
  EXPECT_TRUE(journal.ends_with("\n"));
  // Events leaves the node out, so it is checked here in the raw text.
  EXPECT_NE(journal.find(" node 3 start: "), std::string::npos) << journal;
  const std::vector<std::string> expected = {
      "start: caller \"Test Caller\" (level 50), local session, 61 minutes left, drop file SFDOORS.DAT (" +
          bbs.door_dir + "/SFDOORS.DAT)",
      "choice: main menu 2",
      "choice: files new as of 01-01-81",
      // The listing of area 8 is not there: the caller sees "(2) File not found".
      "failure: file area listing C:\\FILES\\GONE\\SFFILES.BBS cannot be read: " + bbs.dir.Join("FILES/GONE/SFFILES.BBS") +
          ": No such file or directory",
      "choice: PKZIP N",
      "choice: main menu Q",
      "end: Q with 60 minutes left; exit status 0",
  };
  EXPECT_EQ(Events(journal), expected);
}

// Wherever the journal would go, the session itself is the same.
TEST(Journal, NeverStopsTheDoor) {
  // Each call builds its own BBS and session, so no file of one run can reach the next. The
  // journal has to be read inside, while the scratch directory is still there.
  auto run = [](const std::vector<std::string>& env, std::string* journal) {
    SessionBbs bbs;
    Session s(bbs, env);
    s.sim->machine().keys().TypeAt(1000, " ");
    s.sim->machine().keys().TypeAt(2000, "Q");
    int code = s.Run();
    if (journal) *journal = s.Journal();
    struct stat st;
    // The two sides must differ: with a journal pointer the default file must be a regular file
    // with something in it, and with nullptr it must not be, so a redirected journal may not fall
    // back to the default path.
    EXPECT_NE(::stat(s.journal.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0, journal == nullptr);
    return std::make_pair(code, s.sim->Console());
  };
  std::string journal;
  // The run with a working journal is the yardstick: the cases below must give the same exit code
  // and the same console output.
  auto [code, console] = run({}, &journal);
  ASSERT_EQ(code, 0);
  ASSERT_NE(journal.find("end: Q"), std::string::npos);

  // Opening a FIFO for writing normally waits for a reader, so the last case would hang here if
  // the journal ever waited.
  testing_support::TempDir elsewhere;
  ::mkfifo(elsewhere.Join("fifo").c_str(), 0644);
  struct Case {
    const char* meaning;
    std::string setting;
  };
  // The first setting still starts with "LISTARA_JOURNAL=", so it replaces the default entry and
  // the variable is set but empty, which is not the same as unset.
  const Case cases[] = {
      {"set but empty: no journal", "LISTARA_JOURNAL="},
      {"a directory", "LISTARA_JOURNAL=" + elsewhere.path()},
      {"in a directory that is not there", "LISTARA_JOURNAL=" + elsewhere.Join("no/such/JOURNAL")},
      {"a FIFO nobody reads", "LISTARA_JOURNAL=" + elsewhere.Join("fifo")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meaning);
    auto [other_code, other_console] = run({c.setting}, nullptr);
    EXPECT_EQ(other_code, code);
    EXPECT_EQ(other_console, console);
  }
}

TEST(Journal, LinesAreUtf8WithoutControlsOrColours) {
  SessionBbs bbs;
  // 94h: o with diaeresis in code page 437.
  Session s(bbs, {}, [](bbsfiles::DropSpec& drop) { drop.user_name = "J\x94rg \x1b[31mRed\x1b[0m\x07"; });
  s.sim->machine().keys().TypeAt(1000, " ");
  s.sim->machine().keys().TypeAt(2000, "Q");
  ASSERT_EQ(s.Run(), 0);
  std::string journal = s.Journal();
  // The character 94h becomes the two bytes C3 B6. The colour sequences go as a whole, not just
  // their escape byte, or "[31m" would be left in front of "Red". The bell at the end is dropped
  // as well.
  EXPECT_NE(journal.find("caller \"J\xC3\xB6rg Red\""), std::string::npos) << journal;
  // The cast is needed where char is signed: C3h would be negative there and would fail as a
  // control character.
  for (char c : journal) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 32) << journal;
}

// Every end of a session, each once with its cause and nothing after it.
struct EndCase {
  // Also the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // Left empty for a session with the drop file as it is, which is a local one.
  DropEdit drop;
  std::vector<std::string> args;  // more command-line words
  // Called before the session runs: it lays out keys, carrier changes and file faults ahead of
  // time on the simulated clock.
  std::function<void(platform::SimMachine&, SessionBbs&)> script;
  // Checked twice: as the result of the run and as the status at the end of the end line.
  int exit_code;
  std::string end;  // the end line's start
};

// GoogleTest finds this by its name and would otherwise print the case as raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class JournalEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(JournalEnds, AppearOnceWithTheirCause) {
  const EndCase& c = GetParam();
  SessionBbs bbs;
  Session s(bbs, {}, c.drop);
  std::string tail = " /LOG=C:\\SF\\CALLERS.LOG";
  for (const std::string& a : c.args) tail += " " + a;
  // Replaces the tail set by the Session constructor, so /LOG= has to be repeated in it.
  runtime::SetCommandTail(tail);
  c.script(s.sim->machine(), bbs);
  EXPECT_EQ(s.Run(), c.exit_code);
  std::vector<std::string> events = Events(s.Journal());
  // Must stop the test here: back() on an empty vector is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(CountPrefix(events, "end: "), 1);
  // Looking at the last event also shows that nothing was written after the end line. Only the
  // start and the status are compared, so details between them may vary.
  EXPECT_TRUE(events.back().starts_with("end: " + c.end)) << events.back();
  EXPECT_TRUE(events.back().ends_with("; exit status " + std::to_string(c.exit_code))) << events.back();
}

// Sends the same kind of script to the caller's line or to the local keyboard. The times are in
// milliseconds of the simulated clock.
void Keys(platform::SimMachine& m, bool remote, std::vector<std::pair<std::uint64_t, std::string>> keys) {
  for (auto& [at, k] : keys) {
    if (remote)
      m.line(1).DeliverAt(at, k);
    else
      m.keys().TypeAt(at, k);
  }
}

const EndCase kEnds[] = {
    // A minute left at the start: it runs out at the banner.
    {"TimeLimit",
     [](bbsfiles::DropSpec& d) {
       Remote(d);
       d.this_time = 1;
     },
     {}, [](platform::SimMachine&, SessionBbs&) {}, 0,
     "time limit: no minutes left at the prompt \"Press any key to continue...\""},
    {"Inactivity", Remote, {}, [](platform::SimMachine& m, SessionBbs&) { Keys(m, true, {{1000, " "}}); }, 0,
     "inactivity: no key for 3 minutes at the prompt \"ENTER CHOICE [1 2 ? Q]?\""},
    {"CarrierLostAtTheDate", Remote, {},
     [](platform::SimMachine& m, SessionBbs&) {
       // Only the month is typed before the carrier drops at 4000, so the cause must show the
       // half-filled date "03-" as it stood.
       Keys(m, true, {{1000, " "}, {2000, "2"}, {3000, "03"}});
       m.line(1).SetCarrierAt(4000, false);
     },
     0, "carrier lost at the prompt \"...Specify The Date For Processing [MM-DD-YY] 03-\""},
    {"SecurityDenied", {}, {"/sec=100"}, [](platform::SimMachine& m, SessionBbs&) { Keys(m, false, {{1000, " "}, {2000, " "}}); },
     0, "security denied: level 50 is below /sec=100"},
    {"AltF2", {}, {},
     [](platform::SimMachine& m, SessionBbs&) {
       Keys(m, false, {{1000, " "}});
       m.keys().TypeKeyAt(2000, platform::ScriptedKeyboard::Extended(105));
     },
     0, "Alt-F2 at the local keyboard at the prompt \"ENTER CHOICE [1 2 ? Q]?\""},
    // The installation check gives up after ten seconds of the simulated
    // clock; the report then waits for Enter.
    {"NodeFileHeld", {}, {},
     [](platform::SimMachine& m, SessionBbs&) {
       // A failed ASSERT leaves only this script, not the test: the session would still run and
       // then fail on its end line.
       ASSERT_EQ(m.HoldFile("C:\\SF\\SFNODE.DAT", 0x12, platform::SimMachine::kHoldForever), 0);
       Keys(m, false, {{1000, " "}, {20000, "\r"}});
     },
     0, "installation report for C:\\SF\\SFNODE.DAT"},
    {"FatalIoReport", {}, {},
     [](platform::SimMachine& m, SessionBbs& bbs) {
       // Removed before the run, so the file is first missed when key 1 asks for it. The expected
       // text stops at the "/" of the host path, as the rest depends on the scratch directory.
       std::filesystem::remove(bbs.dir.Join("SF/SFFAREA.DAT"));
       Keys(m, false, {{1000, " "}, {2000, "1"}});
     },
     2, "fatal I/O report \"Attempted to open C:\\SF\\SFFAREA.DAT\": (2) File not found: /"},
    {"RunTimeError", Remote, {},
     [](platform::SimMachine& m, SessionBbs&) {
       // The injected code 30 must come back as the exit status and in the cause. What follows
       // "at" is not compared.
       m.FailReads("C:\\FILES\\ONE\\SFFILES.BBS", 30, platform::SimMachine::kHoldForever);
       Keys(m, true, {{1000, " "}, {2000, "1"}});
     },
     30, "run-time error 30 at "},
};

// The case names give tests such as Sessions/JournalEnds.AppearOnceWithTheirCause/TimeLimit, which
// a filter can pick singly.
INSTANTIATE_TEST_SUITE_P(Sessions, JournalEnds, ::testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// The held node file: the failure line names what holds it.
TEST(Journal, AHeldFileIsNamedAsHeld) {
  SessionBbs bbs;
  Session s(bbs);
  ASSERT_EQ(s.sim->machine().HoldFile("C:\\SF\\SFNODE.DAT", 0x12, platform::SimMachine::kHoldForever), 0);
  s.sim->machine().keys().TypeAt(1000, " ");
  // Enter comes well after the check has given up, so it answers the report and lets the session
  // end.
  s.sim->machine().keys().TypeAt(20000, "\r");
  ASSERT_EQ(s.Run(), 0);
  // The newline at the end of the text makes sure that the reason closes the line.
  EXPECT_NE(s.Journal().find("failure: installation check: cannot open C:\\SF\\SFNODE.DAT: " +
                             bbs.dir.Join("SF/SFNODE.DAT") +
                             ": another process holds it, with a sharing mode or a lock that denies this open\n"),
            std::string::npos)
      << s.Journal();
}

}  // namespace
}  // namespace environment
