/*
 * Runs the start-up check on a simulated machine with scratch host directories for drives, then
 * reads back the exit code, the console text, the clock and the tones. The first test walks a
 * table of drive mappings, some holding the working directory and some not. The second types a key
 * during the wait and checks how soon the program ends.
 */
#include "environment/working_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "tests/support/sim_harness.h"

namespace environment {
namespace {

using platform::SimOptions;
using testing_support::SimHarness;
using testing_support::TempDir;

// The whole expected screen text; it is compared character for character, so a change of wording
// or line break in the check must be made here too.
std::string Complaint(const std::string& cwd, char letter) {
  return "\r\nThe working directory " + cwd + " has no DOS drive letter!\r\n"
         "No drive holds it: C: and Z: are / only while LISTARA_DRIVE_C and\r\n"
         "LISTARA_DRIVE_Z are not set. Map a drive to it, or to a directory above it,\r\n"
         "for example LISTARA_DRIVE_" + std::string(1, letter) + "=" + cwd + "\r\n\r\n";
}

struct Case {
  const char* meaning;
  std::vector<std::string> drives;  // @ stands for the scratch directory
  const char* cwd;                  // under it
  char suggested;                   // 0: the directory has a DOS form
};

TEST(CheckWorkingDirectory, ADirectoryNoDriveHoldsIsNamedAndEndsTheProgram) {
  const Case cases[] = {
      {"C: and Z: mapped elsewhere", {"LISTARA_DRIVE_C=@/bbs", "LISTARA_DRIVE_Z=@/z"}, "node1", 'D'},
      {"the first free letter is suggested", {"LISTARA_DRIVE_C=@/bbs", "LISTARA_DRIVE_D=@/d", "LISTARA_DRIVE_Z=@/z"},
       "node1", 'E'},
      {"Z: unmapped holds everything", {"LISTARA_DRIVE_C=@/bbs"}, "node1", 0},
      {"C: holds it", {"LISTARA_DRIVE_C=@", "LISTARA_DRIVE_Z=@/z"}, "node1", 0},
      {"another drive holds it", {"LISTARA_DRIVE_C=@/bbs", "LISTARA_DRIVE_N=@/node1", "LISTARA_DRIVE_Z=@/z"},
       "node1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meaning);
    TempDir dir;
    // The file gives the case a working directory that exists under the scratch directory.
    dir.Write(std::string(c.cwd) + "/keep", "");
    SimOptions options{.host_cwd = dir.Join(c.cwd)};
    // Copied, not referenced, because the @ is replaced in place and the table is const.
    for (std::string entry : c.drives) {
      if (std::size_t at = entry.find('@'); at != std::string::npos) entry.replace(at, 1, dir.path());
      options.environment.push_back(entry);
    }
    SimHarness sim(options);
    // The exit code is 0 whether the check returns or ends the program, so this flag is what tells
    // the two apart.
    bool went_on = false;
    EXPECT_EQ(sim.Run([&] {
                CheckWorkingDirectory();
                went_on = true;
              }),
              0);
    if (c.suggested == 0) {
      EXPECT_TRUE(went_on);
      EXPECT_EQ(sim.Console(), "");
      // A clock still at zero proves that neither the warble nor the wait was entered.
      EXPECT_EQ(sim.machine().Ticks(), 0u);
      continue;
    }
    EXPECT_FALSE(went_on);
    EXPECT_EQ(sim.Console(), Complaint(dir.Join(c.cwd), c.suggested));
    // Three warbles of 450 to 550 Hz, then about 32 seconds, as for a missing /LOG=.
    std::vector<std::uint16_t> pitches;
    for (const platform::ToneSpan& span : sim.machine().tones().Spans(sim.machine().Ticks()))
      if (span.hz != 0) pitches.push_back(span.hz);
    // Stops the test here, since front() and max_element below need at least one tone.
    ASSERT_FALSE(pitches.empty());
    EXPECT_EQ(pitches.front(), 450);
    EXPECT_EQ(*std::max_element(pitches.begin(), pitches.end()), 550);
    EXPECT_GE(sim.machine().Ticks(), 31900u);
    EXPECT_LE(sim.machine().Ticks(), 32200u);
  }
}

TEST(CheckWorkingDirectory, AKeyCutsThePauseShort) {
  TempDir dir;
  // Both drives map to directories below the working directory, so neither holds it.
  SimHarness sim(SimOptions{.environment = {"LISTARA_DRIVE_C=" + dir.Join("bbs"), "LISTARA_DRIVE_Z=" + dir.Join("z")},
                            .host_cwd = dir.path()});
  // The key comes at tick 4000; the end must follow within 200 ticks, against about 32,000 without
  // it.
  sim.machine().keys().TypeAt(4000, "x");
  EXPECT_EQ(sim.Run(CheckWorkingDirectory), 0);
  EXPECT_GE(sim.machine().Ticks(), 4000u);
  EXPECT_LE(sim.machine().Ticks(), 4200u);
}

}  // namespace
}  // namespace environment
