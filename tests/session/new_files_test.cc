// Option 2 through the menu over one listing whose entries run from 1980 to
// 2079: the date the caller types selects by year, month and day across
// the year 2000, and everything else about the list stays as it was.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "runtime/command_tail.h"
#include "session/program.h"
#include "tests/support/session_bbs.h"

namespace testing_support {
namespace {

using bbsfiles::EntryLine;

struct Entry {
  const char* name;
  std::string line;
};

// After the header lines, one entry for each kind of date. Every line
// after the first entry is a candidate, the blank one too.
const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
      {"A89.ZIP", EntryLine("A89.ZIP", 1000, "07-04-89", {"1989"})},
      {"B80.ZIP", EntryLine("B80.ZIP", 1000, "06-30-80", {"1980, not 2080"})},
      {"C94.ZIP", EntryLine("C94.ZIP", 1000, "03-14-94", {"The day before"})},
      {"D94.ZIP", EntryLine("D94.ZIP", 1000, "03-15-94", {"Part one", "Part two"})},
      {"E99.ZIP", EntryLine("E99.ZIP", 1000, "12-31-99", {"Last day of 1999"})},
      {"F00.ZIP", EntryLine("F00.ZIP", 1000, "01-01-00", {"First day of 2000"})},
      {"G00.ZIP", EntryLine("G00.ZIP", 1000, "01-15-00", {"2000"})},
      {"H26.ZIP", EntryLine("H26.ZIP", 1000, "05-31-26", {"2026"})},
      {"I26.ZIP", EntryLine("I26.ZIP", 1000, "06-01-26", {"2026"})},
      {"J79.ZIP", EntryLine("J79.ZIP", 1000, "12-31-79", {"2079, the window's last year"})},
      {"blank", ""},
      {"KNOYEAR.ZIP", EntryLine("KNOYEAR.ZIP", 1000, "01-01-", {"Blank year columns"})},
      {"LONEDIG.ZIP", EntryLine("LONEDIG.ZIP", 1000, "12-31-9", {"One digit and a blank"})},
      {"MLETTER.ZIP", EntryLine("MLETTER.ZIP", 1000, "xx-yy-95", {"Letters for month and day"})},
      // Cut in its year columns: 30 characters, the year's first digit.
      {"NSHORT.ZIP", EntryLine("NSHORT.ZIP", 1000, "06-01-26", {}).substr(0, 30)},
  };
  return entries;
}

struct DateCase {
  const char* typed;  // keys after option 2; "\r" alone is Enter
  const char* shown;  // the date in the list's header and the log
  std::set<std::string> selected;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.shown; }

class NewFilesList : public ::testing::TestWithParam<DateCase> {
 protected:
  void TearDown() override { runtime::SetCommandTail(""); }
};

TEST_P(NewFilesList, SelectsByTheWindowedYear) {
  const DateCase& c = GetParam();
  SessionBbs bbs;
  bbs.dir.Write("SF/SFFAREA.DAT", bbsfiles::AreaRecord({10, "DATED FILES", "C:\\FILES\\ONE", false, false, false}));
  std::string listing = "  Files from 1980 to 2079\r\n\r\n";
  for (const Entry& e : Entries()) listing += e.line + "\r\n";
  bbs.dir.Write("FILES/ONE/SFFILES.BBS", listing);
  bbsfiles::DropSpec drop = bbs.Drop();
  drop.time_on = 36000;  // the simulated clock starts at 10:00:00
  bbs.WriteDrop(drop);

  SimHarness sim(platform::SimOptions{.environment = {"LISTARA_DRIVE_C=" + bbs.dir.path()}, .host_cwd = bbs.door_dir});
  runtime::SetCommandTail(" /LOG=C:\\SF\\CALLERS.LOG");
  sim.machine().keys().TypeAt(1000, " ");
  sim.machine().keys().TypeAt(2000, "2");
  sim.machine().keys().TypeAt(3000, c.typed);
  sim.machine().keys().TypeAt(4000, "n");
  sim.machine().keys().TypeAt(5000, "Q");
  ASSERT_EQ(sim.Run(session::ListaraProgram), 0);

  std::string list = bbs.ListFile();
  EXPECT_NE(list.find("\r\n  Listing All Files As Of " + std::string(c.shown) + " For this Spitfire BBS\r\n"),
            std::string::npos);
  EXPECT_NE(list.find("\r\n  Files from 1980 to 2079\r\n\r\n"), std::string::npos) << "the header lines are copied";
  for (const Entry& e : Entries()) {
    if (e.line.empty()) continue;
    bool listed = list.find("\r\n" + e.line.substr(0, 33)) != std::string::npos;
    EXPECT_EQ(listed, c.selected.contains(e.name)) << e.name;
  }
  if (c.selected.contains("D94.ZIP")) {
    EXPECT_NE(list.find("Part one\r\n" + std::string(33, ' ') + "Part two\r\n"), std::string::npos);
  }
  EXPECT_NE(list.find("\r\nTotal files listed in this area: " + std::to_string(c.selected.size()) + "\r\n"),
            std::string::npos)
      << list;
  EXPECT_NE(bbs.PrivateLog().find("        .   Option 2 selected - Building list of files as of " +
                                  std::string(c.shown) + "\r\n"),
            std::string::npos);
}

// Lines whose year columns are not two digits come out as they always did,
// by their text: KNOYEAR (key "  0101") never, LONEDIG ("9 1231") for keys
// that begin with a digit below 9, NSHORT ("20601") for keys below that.
INSTANTIATE_TEST_SUITE_P(
    Dates, NewFilesList,
    ::testing::Values(
        DateCase{"\r", "01-01-81",
                 {"A89.ZIP", "C94.ZIP", "D94.ZIP", "E99.ZIP", "F00.ZIP", "G00.ZIP", "H26.ZIP", "I26.ZIP", "J79.ZIP",
                  "LONEDIG.ZIP", "MLETTER.ZIP"}},
        DateCase{"010100\r", "01-01-00",
                 {"F00.ZIP", "G00.ZIP", "H26.ZIP", "I26.ZIP", "J79.ZIP", "LONEDIG.ZIP", "NSHORT.ZIP"}},
        DateCase{"123199\r", "12-31-99", {"E99.ZIP", "F00.ZIP", "G00.ZIP", "H26.ZIP", "I26.ZIP", "J79.ZIP"}},
        DateCase{"031594\r", "03-15-94",
                 {"D94.ZIP", "E99.ZIP", "F00.ZIP", "G00.ZIP", "H26.ZIP", "I26.ZIP", "J79.ZIP", "MLETTER.ZIP"}},
        DateCase{"060126\r", "06-01-26", {"I26.ZIP", "J79.ZIP", "LONEDIG.ZIP"}}),
    [](const auto& info) {
      std::string date = info.param.shown;
      return std::string(info.param.typed) == "\r" ? std::string("EnterAlone") : "Typed" + date.erase(2, 1).erase(4, 1);
    });

}  // namespace
}  // namespace testing_support
