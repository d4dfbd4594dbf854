/*
 * Runs ListArea on small listings and compares what lands in the list file, line by line. Listed
 * serves both tests: it writes SFFILES.BBS into a temporary directory, points drive C of the
 * simulated machine there, sets the session's list name and date key, and splits the finished list
 * back into lines. ListArea writes to the shared ListFile(), so that file must be assigned and
 * open for writing before the call, and closed before its text is read back.
 */
#include "session/area_reader.h"

#include <gtest/gtest.h>

#include "runtime/files.h"
#include "runtime/system.h"
#include "session/session_state.h"
#include "tests/support/sim_harness.h"
#include "tools/bbs_writer.h"

namespace session {
namespace {

using testing_support::SimHarness;
using testing_support::TempDir;

// The list lines that ListArea writes for a listing of these lines.
std::vector<std::string> Listed(const std::vector<std::string>& listing, const char* since = "") {
  TempDir dir;
  std::string bytes;
  for (const std::string& line : listing) bytes += line + "\r\n";
  dir.Write("SFFILES.BBS", bytes);
  SimHarness sim(platform::SimOptions{.environment = {"LISTARA_DRIVE_C=" + dir.path()}, .host_cwd = dir.path()});
  // The session is shared state, so it is reset before this run's values go in; a date key left by
  // an earlier listing could otherwise filter this one.
  ResetSession();
  Session().ListFileName = "LIST.TXT";
  Session().NewSinceKey = since;
  sim.Run([] {
    ListFile().Assign(Session().ListFileName);
    runtime::CheckIo(ListFile().Rewrite());
    ListArea("C:\\SFFILES.BBS");
    runtime::CheckIo(ListFile().Close());
  });
  std::string list = dir.Read("LIST.TXT");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find("\r\n", at);
    lines.push_back(list.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

const std::string kIndent(33, ' ');

// In the long case the name columns take 33 characters, and x with its mark makes 35. That leaves
// 255 - 35 = 220 of the 230 y's, and the second mark is never reached.
TEST(AreaReader, DescriptionLinesSplitAtByteTwoFromColumn34) {
  std::string head = bbsfiles::EntryLine("A.ZIP", 1000, "03-15-94", {});
  std::string early = head;
  early[5] = '\x02';  // a byte 2 in the name columns stays where it is
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> expected;
  } cases[] = {
      {"three parts", head + "one\x02two\x02three", {head + "one", kIndent + "two", kIndent + "three"}},
      {"marks in a row give an empty line", head + "one\x02\x02three", {head + "one", kIndent, kIndent + "three"}},
      {"a mark at the very end", head + "one\x02", {head + "one", kIndent}},
      {"a mark before column 34 is text", early + "one", {early + "one"}},
      {"trailing blanks go, once", head + "one  \x02two   ", {head + "one  ", kIndent + "two"}},
      {"the line is read as its first 255 characters",
       head + "x\x02" + std::string(230, 'y') + "\x02lost",
       {head + "x", kIndent + std::string(220, 'y')}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = Listed({c.line});
    ASSERT_GE(lines.size(), c.expected.size() + 2) << c.name;
    std::vector<std::string> entry(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(c.expected.size()));
    EXPECT_EQ(entry, c.expected) << c.name;
    // One further line stands between the entry and the count, hence the + 1.
    EXPECT_EQ(lines[c.expected.size() + 1], "Total files listed in this area: 1") << c.name;
  }
}

TEST(AreaReader, SelectionByDateKey) {
  std::vector<std::string> listing = {
      "Header", bbsfiles::EntryLine("A.ZIP", 1000, "03-15-94", {"in"}),
      bbsfiles::EntryLine("B.ZIP", 1000, "03-14-94", {"out"}), "",
      bbsfiles::EntryLine("C.ZIP", 1000, "12-01-94", {"in"}), bbsfiles::EntryLine("D.ZIP", 1000, "01-15-00", {"in"})};
  std::vector<std::string> lines = Listed(listing, "940315");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Header");
  EXPECT_EQ(lines[1].substr(0, 5), "A.ZIP");
  EXPECT_EQ(lines[2].substr(0, 5), "C.ZIP");
  EXPECT_EQ(lines[3].substr(0, 5), "D.ZIP");  // 01-15-00 is in the year 2000
  EXPECT_EQ(lines[5], "Total files listed in this area: 3");
}

}  // namespace
}  // namespace session
