#include "call/call_journal.h"

#include <gtest/gtest.h>

#include "tests/support/sim_harness.h"

namespace call {
namespace {

// What --check says of the journal: where it goes, and a file whose lines
// would go nowhere (or to a file of each node's own) named with the reason.
TEST(CallJournal, TheCheckSaysWhereTheJournalGoesAndWhyNot) {
  testing_support::TempDir dir;
  struct Case {
    std::string line;
    bool ok;
    std::string where, wrong;
  };
  const Case cases[] = {
      {"LISTARA_JOURNAL=", true, "nowhere (LISTARA_JOURNAL is empty)", ""},
      {"LISTARA_JOURNAL=" + dir.Join("journal.log"), true, dir.Join("journal.log"), ""},
      {"LISTARA_JOURNAL=/nonexistent-listara/journal.log", false, "/nonexistent-listara/journal.log",
       "cannot be written (No such file or directory): the calls' journal lines go nowhere; make its directory "
       "/nonexistent-listara and give it to the user that answers the calls"},
      {"LISTARA_JOURNAL=" + dir.path(), false, dir.path(),
       "is a directory: name a file in it, for example LISTARA_JOURNAL=" + dir.Join("journal.log")},
      {"LISTARA_JOURNAL=journal.log", false, "journal.log",
       "is not an absolute path, and the door takes it from each node's directory: write it from /"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string where, wrong;
    EXPECT_EQ(LookAtJournal({"LISTARA_DRIVE_D=/srv/files", c.line}, where, wrong), c.ok);
    EXPECT_EQ(where, c.where);
    EXPECT_EQ(wrong, c.wrong);
  }
}

}  // namespace
}  // namespace call
