// The set-up mistakes a new sysop makes, each run once as a session of the
// real door: the screen says what the door always said ("Port open error:
// 8", "(5) Access denied"), and the journal says which host path it tried
// and what the host answered. A healthy node's journal holds no failure.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/door_prompts.h"
#include "tests/support/session_bbs.h"

namespace faults_testing {
namespace {

using testing_support::DoorOptions;
using testing_support::DoorProcess;
using testing_support::ReadFile;
using testing_support::SessionBbs;
using namespace door_prompts;

// Runs the real door once per set-up mistake and checks its exit code and journal, then runs a
// healthy node whose journal must hold no failure or warning. Each table row spoils a fresh node,
// gives the keys to send and lists the text the journal must hold. The order matters: the journal
// path is set, the row's setup changes files and options, rights are taken last, and the door
// starts from the finished options. Rights come back only once the door has ended, and then the
// journal is read.
struct Node {
  SessionBbs bbs;
  // Built from bbs, as is the journal path below, so bbs has to stay declared before both.
  DoorOptions options = bbs.Options();
  std::string journal = bbs.door_dir + "/JOURNAL.LOG";
  // Without rights: directories the door's user may not write in, files it
  // may not read.
  std::vector<std::string> read_only_dirs, unreadable_files;

  void Remote() {
    bbsfiles::DropSpec drop = bbs.Drop();
    drop.port = 1;
    drop.baud_rate = 19200;
    bbs.WriteDrop(drop);
  }
  void Set(const std::string& setting) { options.env.push_back(setting); }

  // As root the door runs as nobody, who may read the BBS and write in the
  // node's directory and its logs only; otherwise the test's own user loses
  // the rights.
  void TakeRights() {
    // Cases that name no file or directory keep the test's own user, and so run even where there
    // is no user nobody.
    if (read_only_dirs.empty() && unreadable_files.empty()) return;
    if (::geteuid() == 0) {
      options.user = testing_support::UnprivilegedUser();
      if (!options.user) GTEST_SKIP() << "run as root, and the system has no user nobody to run the door as";
      // Root passes every permission check, so chmod alone would deny nothing and the door needs
      // another user. The walk leaves out the top directory itself, hence its own chmod
      // afterwards. The node's directory is opened to 0777 after the walk too, which would
      // otherwise set it back to 0755.
      for (const auto& entry : std::filesystem::recursive_directory_iterator(bbs.dir.path())) {
        bool log = entry.path().extension() == ".LOG";
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : log ? 0666 : 0644);
      }
      ::chmod(bbs.dir.path().c_str(), 0755);
      ::chmod(bbs.door_dir.c_str(), 0777);
    } else {
      // Mode 0555 stops files being created or removed in the directory. A log already there could
      // still be written, so this makes a log fail only if the door has to create it.
      for (const std::string& dir : read_only_dirs) ::chmod(dir.c_str(), 0555);
    }
    // Has to come after the walk above, which gives every file that is not a log 0644 and would
    // make these readable again.
    for (const std::string& file : unreadable_files) ::chmod(file.c_str(), 0);
  }
  // A directory at 0555 would keep its owner from removing what is in it. The top directory may be
  // in the list as well, so its final 0700 is set after the loop. Files at mode 0 can stay so,
  // since deleting a file needs rights on its directory only.
  void GiveRightsBack() {
    for (const std::string& dir : read_only_dirs) ::chmod(dir.c_str(), 0755);
    ::chmod(bbs.dir.path().c_str(), 0700);
  }
};

struct Step {
  const char* wait_for;
  const char* keys;
};

struct FaultCase {
  const char* name;
  // Runs before the door starts and may change the node's files, its options and the lists of
  // rights to take.
  std::function<void(Node&)> setup;
  // Empty when the door is expected to end without a key.
  std::vector<Step> steps;
  int exit_code;
  // Pieces of text that must each occur somewhere in the journal; their order is not checked. It
  // is a function because the host paths differ with each node's directory, and a plain pointer,
  // so the lambdas can capture nothing.
  std::vector<std::string> (*journal_has)(const Node&);
};

// GoogleTest finds this by its name and prints the case's name in messages instead of the object's
// bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaults[] = {
    {"CMappedToAMissingDirectory",
     [](Node& n) { n.options.env[0] = "LISTARA_DRIVE_C=" + n.bbs.dir.Join("MISSING"); },
     {}, 2,
     [](const Node& n) -> std::vector<std::string> {
       // With C: mapped to MISSING, C:\SF\CALLERS.LOG becomes MISSING/SF/CALLERS.LOG, and the
       // fallback C:\PRIVATE.LOG fails for the same reason, which ends the run with 2. The hint
       // names MISSING, the topmost directory that is not there, and not MISSING/SF. The end line
       // is matched in two pieces so that the address after "at" can be anything.
       return {"failure: private log C:\\SF\\CALLERS.LOG cannot be written; its lines go to C:\\PRIVATE.LOG: " +
                   n.bbs.dir.Join("MISSING/SF/CALLERS.LOG") + ": No such file or directory (there is no directory " +
                   n.bbs.dir.Join("MISSING") + ")",
               "end: run-time error 2 at ", ": (2) File not found: C:\\PRIVATE.LOG (" + n.bbs.dir.Join("MISSING/PRIVATE.LOG") +
                   "): No such file or directory (there is no directory " + n.bbs.dir.Join("MISSING") + "); exit status 2"};
     }},
    {"LogDirectoryNotWritable", [](Node& n) { n.read_only_dirs = {n.bbs.dir.path(), n.bbs.dir.Join("SF")}; }, {}, 5,
     [](const Node& n) -> std::vector<std::string> {
       // Both directories have to be closed: SF makes the private log fail, and the top directory
       // makes its fallback fail, which turns a noted failure into exit status 5.
       return {"failure: private log C:\\SF\\CALLERS.LOG cannot be written; its lines go to C:\\PRIVATE.LOG: " +
                   n.bbs.dir.Join("SF/CALLERS.LOG") + ": Permission denied",
               ": (5) Access denied: C:\\PRIVATE.LOG (" + n.bbs.dir.Join("PRIVATE.LOG") + "): Permission denied; exit status 5"};
     }},
    {"ComPortNotSet", [](Node& n) { n.Remote(); }, {}, 0,
     [](const Node&) -> std::vector<std::string> {
       return {"failure: COM1 did not open: Port open error: 8 (no UART at that address): LISTARA_COM1: it is not set",
               "end: COM1 did not open (Port open error: 8); exit status 0"};
     }},
    {"ComPortDeviceMissing",
     [](Node& n) {
       n.Remote();
       n.Set("LISTARA_COM1=/dev/nonexistent-ttyS9");
     },
     {}, 0,
     [](const Node&) -> std::vector<std::string> {
       return {"(no UART at that address): LISTARA_COM1=/dev/nonexistent-ttyS9: No such file or directory"};
     }},
    {"ComPortAPlainFile",
     [](Node& n) {
       n.Remote();
       // The file exists, so no "No such file" answer can come; the expected reason is the kind of
       // file it is.
       n.Set("LISTARA_COM1=" + n.bbs.dir.Join("SF/SFNODE.DAT"));
     },
     {}, 0,
     [](const Node& n) -> std::vector<std::string> {
       return {"(no UART at that address): LISTARA_COM1=" + n.bbs.dir.Join("SF/SFNODE.DAT") +
               ": a regular file, not a tty or pty"};
     }},
    {"ComPortDescriptorNotInherited",
     [](Node& n) {
       n.Remote();
       n.Set("LISTARA_COM1=fd:9");
     },
     {}, 0,
     [](const Node&) -> std::vector<std::string> {
       return {"(no UART at that address): LISTARA_COM1=fd:9: Bad file descriptor (the door did not inherit descriptor 9)"};
     }},
    {"ComPortDescriptorWithoutItsColon",
     [](Node& n) {
       n.Remote();
       n.Set("LISTARA_COM1=fd9");
     },
     {}, 0,
     [](const Node& n) -> std::vector<std::string> {
       // Without the colon the value is taken as a path relative to the node's directory, so fd9
       // is looked for as door_dir/fd9.
       return {"(no UART at that address): LISTARA_COM1=fd9 (" + n.bbs.door_dir +
               "/fd9): No such file or directory (a descriptor is written fd:9)"};
     }},
    {"NodeFileMissing", [](Node& n) { std::filesystem::remove(n.bbs.dir.Join("SF/SFNODE.DAT")); },
     {{kAnyKey, " "}, {"Press ENTER to continue...", "\r"}}, 0,
     [](const Node& n) -> std::vector<std::string> {
       return {"failure: installation check: cannot open C:\\SF\\SFNODE.DAT: " + n.bbs.dir.Join("SF/SFNODE.DAT") +
                   ": No such file or directory",
               "end: installation report for C:\\SF\\SFNODE.DAT; exit status 0"};
     }},
    {"ListingUnreadable",
     [](Node& n) {
       // The logs are made beforehand because nobody may not create files in SF, while the walk in
       // TakeRights opens existing .LOG files to everyone. The unreadable listing is then the one
       // fault left.
       n.bbs.dir.Write("SF/CALLERS.LOG", "");
       n.bbs.dir.Write("SF/HEYSYSOP.LOG", "");
       n.unreadable_files = {n.bbs.dir.Join("FILES/ONE/SFFILES.BBS")};
     },
     {{kAnyKey, " "}, {kMenu, "1"}, {kZip, "n"}, {kMenu, "Q"}}, 0,
     [](const Node& n) -> std::vector<std::string> {
       return {"failure: file area listing C:\\FILES\\ONE\\SFFILES.BBS cannot be read: " +
               n.bbs.dir.Join("FILES/ONE/SFFILES.BBS") + ": Permission denied"};
     }},
    // No host call fails on a short read: the run-time error names the file.
    {"NodeFileShort", [](Node& n) { n.bbs.dir.Write("SF/SFNODE.DAT", "too short"); }, {{kAnyKey, " "}}, 100,
     [](const Node& n) -> std::vector<std::string> {
       // The file written holds 9 bytes, fewer than the 256 of one record.
       std::string named = "C:\\SF\\SFNODE.DAT (" + n.bbs.dir.Join("SF/SFNODE.DAT") +
                           "): it is shorter than one record of 256 bytes";
       return {"failure: run-time error 100: (100) Disk Read Error: " + named, "end: run-time error 100 at ",
               named + "; exit status 100"};
     }},
    // The fatal I/O report: its step, then the file and the host's reason.
    {"AreaFileMissing", [](Node& n) { std::filesystem::remove(n.bbs.dir.Join("SF/SFFAREA.DAT")); },
     {{kAnyKey, " "}, {kMenu, "1"}}, 2,
     [](const Node& n) -> std::vector<std::string> {
       // The closing newline pins the end of the line: nothing may follow the host's reason.
       return {"failure: Attempted to open C:\\SF\\SFFAREA.DAT: (2) File not found: " +
                   n.bbs.dir.Join("SF/SFFAREA.DAT") + ": No such file or directory\n",
               "end: fatal I/O report \"Attempted to open C:\\SF\\SFFAREA.DAT\": (2) File not found: "};
     }},
    {"PkzipMissingFromPath", [](Node&) {},
     {{kAnyKey, " "}, {kMenu, "1"}, {kZip, "y"}, {kMenu, "Q"}}, 0,
     [](const Node& n) -> std::vector<std::string> {
       return {"failure: PKZIP not found: no PKZIP.COM or PKZIP.EXE in " + n.bbs.door_dir + ", /usr/bin, /bin"};
     }},
    {"UnknownSwitch", [](Node& n) { n.options.args.push_back("/sce=100"); }, {{kAnyKey, " "}, {kMenu, "Q"}}, 0,
     [](const Node&) -> std::vector<std::string> {
       // The hint names the switch alone, without the value 100 that was given.
       return {"warning: switch \"/sce=100\": is not a switch the door knows (did you mean /sec?)\n"};
     }},
};

class JournalOfAFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(JournalOfAFault, NamesTheHostPathAndTheReason) {
  const FaultCase& c = GetParam();
  Node n;
  // Appended before setup runs, so env[0], which one case overwrites, is still the entry that
  // Options() put first.
  n.options.env.push_back("LISTARA_JOURNAL=" + n.journal);
  c.setup(n);
  // Keep the line of a descriptor the test process happens to hold from
  // reaching the door: fd:9 must be one it did not inherit.
  int flags = ::fcntl(9, F_GETFD);
  // F_GETFD gives -1 when descriptor 9 is not open, and then there is nothing to keep back.
  if (flags >= 0) ::fcntl(9, F_SETFD, flags | FD_CLOEXEC);

  ASSERT_NO_FATAL_FAILURE(n.TakeRights());
  // GTEST_SKIP returns only from TakeRights and is no fatal failure, so without this check the
  // door would still be run here.
  if (IsSkipped()) return;

  int code = 0;
  std::string output;
  {
    // The block ends the door's object before the rights are given back.
    DoorProcess door(n.options);
    for (const Step& step : c.steps) {
      ASSERT_TRUE(door.WaitFor(step.wait_for)) << door.Output();
      door.Send(step.keys);
    }
    code = door.Finish();
    output = door.Output();
  }
  n.GiveRightsBack();
  EXPECT_EQ(code, c.exit_code) << output;
  std::string journal = ReadFile(n.journal);
  for (const std::string& line : c.journal_has(n)) EXPECT_NE(journal.find(line), std::string::npos) << line << "\n" << journal;
  // Whatever the fault, the end is told once, last.
  std::size_t end = journal.find(" end: ");
  EXPECT_NE(end, std::string::npos) << journal;
  // Searching from end + 1 finds a second end line, if there is one. With no end line at all, npos
  // + 1 wraps to 0 and this check passes, leaving the one above to report it.
  EXPECT_EQ(journal.find(" end: ", end + 1), std::string::npos) << journal;
  // The first newline after the end line's start must be the journal's last byte: in a journal of
  // 500 bytes, at index 499.
  EXPECT_EQ(journal.find('\n', end), journal.size() - 1) << journal;
}

// The case names become part of the test names, so they have to be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(SetUpMistakes, JournalOfAFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A node with nothing wrong: every listing there, the adapters on PATH.
TEST(JournalOfAHealthyNode, HoldsNoFailureOrWarning) {
  SessionBbs bbs;
  // An empty listing counts as present: the area may have no files and still cause no failure.
  bbs.dir.Write("FILES/GONE/SFFILES.BBS", "");
  std::string journal_path = bbs.door_dir + "/JOURNAL.LOG";
  DoorOptions options =
      bbs.Options({}, {"LISTARA_JOURNAL=" + journal_path, "PATH=" + std::string(LISTARA_BIN_DIR) + "/adapters:/usr/bin:/bin"});
  DoorProcess door(options);
  testing_support::PassBanner(door);
  door.Send("1");
  ASSERT_TRUE(door.WaitFor(kZip)) << door.Output();
  door.Send("y");
  ASSERT_TRUE(door.WaitFor(kMenu)) << door.Output();
  door.Send("Q");
  ASSERT_EQ(door.Finish(), 0) << door.Output();
  std::string journal = ReadFile(journal_path);
  // An empty journal would pass this check and the next; the lines looked for below prove that the
  // session was recorded.
  EXPECT_EQ(journal.find(" failure: "), std::string::npos) << journal;
  EXPECT_EQ(journal.find(" warning: "), std::string::npos) << journal;
  // The session is on node 3, which also gives the list its name: LISTAR3.TXT, packed into
  // LISTAR3.ZIP.
  for (std::string line : {" node 3 start: caller \"Test Caller\" (level 50), local session, ", " choice: main menu 1\n",
                           " choice: PKZIP Y\n", "/adapters/PKZIP.EXE) \"LISTAR3.ZIP LISTAR3.TXT  -m\": exit code 0\n",
                           " choice: main menu Q\n", " end: Q with "})
    EXPECT_NE(journal.find(line), std::string::npos) << line << "\n" << journal;
}

}  // namespace
}  // namespace faults_testing
