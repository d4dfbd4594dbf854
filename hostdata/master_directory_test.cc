/*
 * Checks where the master directory is taken from, the small text helpers and the version query.
 * The directory cases build a scratch C: drive, with or without the host's executable, and hand
 * the simulated machine an environment. The version cases set the command tail and read the
 * console, and also confirm that the layer's settings are reset.
 */
#include "hostdata/master_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostdata/quern.h"
#include "runtime/command_tail.h"
#include "tests/support/sim_harness.h"

namespace hostdata {
namespace {

using platform::SimOptions;
using testing_support::SimHarness;
using testing_support::TempDir;

// The three answers FileSizeOf can give MasterDirectory: a negative error code, zero and a
// positive size.
enum class Exe { kNone, kEmpty, kPresent };

struct MasterCase {
  const char* meaning;
  std::vector<std::string> environment;
  Exe exe;
  const char* cwd;  // relative to the C: drive
  const char* expected;
};

// The rows follow the order of the search: exact name, loosely written name, executable, nothing.
// Several set two sources at once to show which one wins.
TEST(MasterDirectory, FromSfpathOrTheHostsExecutable) {
  const MasterCase cases[] = {
      {"lower-case value", {"SFPATH=c:\\spitfire"}, Exe::kNone, "", "C:\\SPITFIRE\\"},
      {"no second backslash", {"SFPATH=C:\\SF\\"}, Exe::kNone, "", "C:\\SF\\"},
      {"blanks around the path", {"SFPATH=  C:\\SF  "}, Exe::kNone, "", "C:\\SF\\"},
      {"a root", {"SFPATH=C:\\"}, Exe::kNone, "", "C:\\"},
      {"a bare drive", {"SFPATH=C:"}, Exe::kNone, "", "C:"},
      {"a lower-case name", {"sfpath=d:\\bbs"}, Exe::kNone, "", "D:\\BBS\\"},
      {"the later entry wins", {"sfpath=d:\\one", " SfPath =e:\\two"}, Exe::kNone, "", "E:\\TWO\\"},
      {"the exact name comes first", {"sfpath=d:\\one", "SFPATH=c:\\two"}, Exe::kNone, "", "C:\\TWO\\"},
      {"only blanks: on to the executable", {"SFPATH=   "}, Exe::kPresent, "bbs", "C:\\BBS\\"},
      {"the executable in C:\\BBS", {}, Exe::kPresent, "bbs", "C:\\BBS\\"},
      {"the executable in the root", {}, Exe::kPresent, "", "C:\\"},
      {"an empty executable does not count", {}, Exe::kEmpty, "bbs", ""},
      {"nothing at all", {"PATH=C:\\DOS"}, Exe::kNone, "bbs", ""},
      // @ stands for the host directory that is C:.
      {"a host directory, read as its DOS form", {"SFPATH=@/sf"}, Exe::kNone, "", "C:\\SF\\"},
      {"a host directory under a lower-case name", {"sfpath= @/Bbs/SF/ "}, Exe::kNone, "", "C:\\BBS\\SF\\"},
  };
  for (const MasterCase& c : cases) {
    SCOPED_TRACE(c.meaning);
    TempDir dir;
    // An empty cwd stands for the root of the drive itself.
    std::string cwd = *c.cwd ? dir.Join(c.cwd) : dir.path();
    dir.Write(std::string(*c.cwd ? c.cwd : ".") + "/keep", "");
    // The file is created in lower case while the code asks for SPITFIRE.EXE, so these cases also
    // need the name to be matched without regard to case.
    if (c.exe != Exe::kNone) dir.Write(std::string(*c.cwd ? c.cwd : ".") + "/spitfire.exe", c.exe == Exe::kPresent ? "MZ" : "");
    SimOptions options{.environment = c.environment, .host_cwd = cwd};
    for (std::string& entry : options.environment)
      if (std::size_t at = entry.find('@'); at != std::string::npos) entry.replace(at, 1, dir.path());
    options.environment.push_back("LISTARA_DRIVE_C=" + dir.path());
    SimHarness sim(options);
    EXPECT_EQ(MasterDirectory(), c.expected);
  }
}

TEST(MasterDirectory, TextHelpers) {
  EXPECT_EQ(TrimSpaces("  a b  "), "a b");
  EXPECT_EQ(TrimSpaces("   "), "");
  EXPECT_EQ(TrimSpaces("\tx "), "\tx");  // only blanks
  // With a two-byte key, A and C are XORed with 1 and B and D with 2: 0x41 and 0x42 both become
  // 0x40, which is @.
  EXPECT_EQ(XorText("ABCD", "\x01\x02"), "@@BF");  // the key starts over
  EXPECT_EQ(XorText(XorText("any text", "k7x"), "k7x"), "any text");
  EXPECT_EQ(XorText("", "k7x"), "");
}

// The word counts only as the first parameter and only in capitals; the other rows must print
// nothing.
TEST(VersionQuery, ShowsTheVersionForTheQueryWordOnly) {
  // The program keeps the word only scrambled; the test knows it.
  EXPECT_EQ(XorText("QVRN", kVersionKey), kScrambledVersionWord);
  EXPECT_NE(kScrambledVersionWord, "QVRN");
  const std::pair<const char*, const char*> cases[] = {
      {" QVRN /LOG=X", "QUERN version 1.1\r\n"},
      {" qvrn", ""},
      {" /LOG=X QVRN", ""},
      {"", ""},
  };
  for (auto [tail, shown] : cases) {
    SimHarness sim;
    runtime::SetCommandTail(tail);
    // A value other than the start value, so the check after VersionQuery proves that the reset
    // took place, also in the rows that show no version.
    QuernMaxBuffer = 100;
    VersionQuery();
    EXPECT_EQ(sim.Console(), shown) << tail;
    EXPECT_EQ(QuernMaxBuffer, 65534) << "the layer starts afresh";
  }
  SimHarness sim;
  runtime::SetCommandTail(" QVRN");
  VersionQuery();
  EXPECT_EQ(runtime::ParamStr(1), "QVRN");  // the parameter stays on the command line
  // Leaves an empty command tail behind for whatever runs next.
  runtime::SetCommandTail("");
}

}  // namespace
}  // namespace hostdata
