// The door installed from this build into a temporary prefix, and used from
// there alone: its files in their places, --help and --version, a local
// session on the installed demo BBS builder's BBS that zips the list with
// the installed PKZIP, and a remote session over a pty that sends it with
// the installed DSZ to a real Zmodem receiver.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/install/install_support.h"
#include "tests/install/zmodem_download.h"
#include "tests/remote/telnet_caller.h"
#include "tests/support/door_prompts.h"

namespace {

using install_testing::Caller;
using install_testing::DownloadTheZippedList;
using install_testing::GuideBlock;
using install_testing::InstalledPrefix;
using install_testing::IsExecutable;
using install_testing::Process;
using install_testing::PtyLine;
using install_testing::ReadWhole;
using install_testing::RunToEnd;
using install_testing::TempDir;
using install_testing::ZipMember;
using namespace door_prompts;

bool HaveHostProgram(const char* path) { return IsExecutable(path); }

TEST(Install, PutsEachFileInItsPlace) {
  InstalledPrefix prefix;
  ASSERT_TRUE(prefix.ok()) << prefix.install_output();
  for (const char* program : {"bin/listara", "bin/listara-call", "bin/holdfile", "bin/makedemobbs", "bin/listara-node",
                              "libexec/listara/PKZIP.EXE", "libexec/listara/DSZ.EXE"})
    EXPECT_TRUE(IsExecutable(prefix.path() + "/" + program)) << program;
  EXPECT_EQ(ReadWhole(prefix.bin("listara-node")), ReadWhole(LISTARA_SOURCE_DIR "/tools/listara-node"));
  EXPECT_EQ(ReadWhole(prefix.path() + "/lib/systemd/system/listara-telnet.socket"),
            ReadWhole(LISTARA_SOURCE_DIR "/tools/systemd/listara-telnet.socket"));
  EXPECT_EQ(ReadWhole(prefix.path() + "/lib/sysusers.d/listara.conf"),
            ReadWhole(LISTARA_SOURCE_DIR "/tools/systemd/listara.sysusers"));
  EXPECT_EQ(ReadWhole(prefix.path() + "/lib/tmpfiles.d/listara.conf"),
            ReadWhole(LISTARA_SOURCE_DIR "/tools/systemd/listara.tmpfiles"));
  // Under a prefix other than /usr the settings go into its own etc.
  EXPECT_EQ(ReadWhole(prefix.path() + "/etc/listara/call.conf"), ReadWhole(LISTARA_SOURCE_DIR "/call/call.conf"));

  // The manual pages are the sources, compressed.
  for (const char* page : {"listara.1", "listara-call.1", "holdfile.1", "makedemobbs.1", "listara-node.1"}) {
    SCOPED_TRACE(page);
    std::string packed = prefix.path() + "/share/man/man1/" + page + ".gz";
    install_testing::Ran unpacked = RunToEnd({{"/bin/gzip", "-dc", packed}, {"PATH=/usr/bin:/bin"}});
    EXPECT_EQ(unpacked.code, 0) << unpacked.output;
    EXPECT_EQ(unpacked.output, ReadWhole(std::string(LISTARA_SOURCE_DIR "/docs/") + page));
  }
  EXPECT_EQ(ReadWhole(prefix.doc("README.md")), ReadWhole(LISTARA_SOURCE_DIR "/README.md"));
  EXPECT_EQ(ReadWhole(prefix.doc("docs/GUIDE.md")), ReadWhole(LISTARA_SOURCE_DIR "/docs/GUIDE.md"));
  for (const char* doc : {"copyright", "changelog.gz"})
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix.doc(doc))) << doc;
}

// --help (/?, -h) and --version alone answer and touch nothing; with
// anything else on the command line they are words of the DOS command tail.
TEST(Install, HelpAndVersionAnswerAloneAndOnlyAlone) {
  InstalledPrefix prefix;
  ASSERT_TRUE(prefix.ok()) << prefix.install_output();
  struct Case {
    std::vector<std::string> args;
    std::string starts_with;  // the output's beginning
    std::string holds;        // and a line of it
  };
  const Case cases[] = {
      {{"--version"}, "listara " LISTARA_VERSION "\n", "BBS door"},
      {{"--help"}, "Usage: listara [SWITCH]...\n", "only a lone\n--help or --version is read as a Linux option"},
      // The DOS way to ask, and the short one.
      {{"/?"}, "Usage: listara [SWITCH]...\n", "listara --check [--drop-file=FILE] [SWITCH]...\n"},
      {{"-h"}, "Usage: listara [SWITCH]...\n", "listara --check [--drop-file=FILE] [SWITCH]...\n"},
      {{"/?", "/NOLOG"}, "Unable to find SFDOORS.DAT\r\n", "(2) File not found\r\n"},
      // A session: there is no drop file in this directory.
      {{"--help", "/NOLOG"}, "Unable to find SFDOORS.DAT\r\n", "(2) File not found\r\n"},
      {{"/NOLOG", "--version"}, "Unable to find SFDOORS.DAT\r\n", "(2) File not found\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    TempDir empty;
    std::vector<std::string> argv = {prefix.bin("listara")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The journal is off: it would share the one pipe of stdout and stderr.
    install_testing::Ran ran = RunToEnd({argv, {prefix.PathSetting(), "LISTARA_JOURNAL="}, empty.path()});
    EXPECT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output.rfind(c.starts_with, 0), 0u) << ran.output;
    EXPECT_NE(ran.output.find(c.holds), std::string::npos) << ran.output;
    // An answer touches nothing; a session holds its node's lock, and no more.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(empty.path()))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, c.args.size() == 1 ? std::vector<std::string>{} : std::vector<std::string>{"LISTARA.LCK"});
  }
}

TEST(Install, LocalDemoSessionBuildsTheListAndZipsIt) {
  if (!HaveHostProgram("/usr/bin/zip") || !HaveHostProgram("/usr/bin/unzip")) GTEST_SKIP() << "zip and unzip needed";
  InstalledPrefix prefix;
  ASSERT_TRUE(prefix.ok()) << prefix.install_output();
  TempDir work;
  std::string demo = work.Join("demo");
  install_testing::Ran made = RunToEnd({{prefix.bin("makedemobbs"), demo}, {prefix.PathSetting()}});
  ASSERT_EQ(made.code, 0) << made.output;

  Process door({{prefix.bin("listara"), "/LOG=C:\\SF\\CALLERS.LOG", "/sec=10"},
                {prefix.PathSetting(), "LISTARA_DRIVE_C=" + demo},
                demo + "/DOOR",
                true});
  ASSERT_TRUE(door.WaitFor(kAnyKey)) << door.Output();
  door.Send(" ");
  ASSERT_TRUE(door.WaitFor(kMenu)) << door.Output();
  door.Send("1");
  ASSERT_TRUE(door.WaitFor(kZip)) << door.Output();
  door.Send("y");
  ASSERT_TRUE(door.WaitFor("PKZIP ended with completion code of 0\r\n")) << door.Output();
  ASSERT_TRUE(door.WaitFor(kMenu)) << door.Output();
  door.Send("Q");
  EXPECT_EQ(door.Finish(), 0) << door.Output();
  EXPECT_NE(door.Output().find("PKZIP: LISTAR1.TXT moved into LISTAR1.ZIP"), std::string::npos) << door.Output();

  EXPECT_FALSE(std::filesystem::exists(demo + "/DOOR/LISTAR1.TXT"));
  std::string list = ZipMember(demo + "/DOOR/LISTAR1.ZIP", "LISTAR1.TXT");
  EXPECT_NE(list.find("Total Files Listed: 37"), std::string::npos) << list;
  std::string log = ReadWhole(demo + "/SF/CALLERS.LOG");
  EXPECT_NE(log.find("        .   PKZIP returned code of 0\r\n"), std::string::npos) << log;
}

// The caller, on the far end of a pty, drives the menu and downloads the
// zipped list with lrzsz's rz; the door runs the installed DSZ on the pty.
TEST(Install, RemoteSessionOverAPtySendsTheListByZmodem) {
  if (!HaveHostProgram("/usr/bin/zip") || !HaveHostProgram("/usr/bin/rz") || !HaveHostProgram("/usr/bin/unzip"))
    GTEST_SKIP() << "zip, unzip and lrzsz needed";
  InstalledPrefix prefix;
  ASSERT_TRUE(prefix.ok()) << prefix.install_output();
  TempDir work;
  std::string demo = work.Join("demo");
  // The guide's way to make the demo's drop file a call on COM1.
  std::string recipe = GuideBlock(ReadWhole(prefix.doc("docs/GUIDE.md")), "recipe", "demo-remote");
  ASSERT_FALSE(recipe.empty());
  install_testing::Ran made = RunToEnd({{"/bin/sh", "-c", recipe}, {prefix.PathSetting(), "DEMO=" + demo}});
  ASSERT_EQ(made.code, 0) << made.output;

  PtyLine line;
  ASSERT_TRUE(line.ok());
  Caller& caller = line.caller();
  Process door({{prefix.bin("listara"), "/LOG=C:\\SF\\CALLERS.LOG", "/sec=10"},
                {prefix.PathSetting(), "LISTARA_DRIVE_C=" + demo, "LISTARA_COM1=" + line.slave_path()},
                demo + "/DOOR"});
  ASSERT_NO_FATAL_FAILURE(DownloadTheZippedList(caller, door));
  EXPECT_EQ(door.Finish(), 0) << door.Output();

  EXPECT_NE(door.Output().find("DSZ: transfer complete"), std::string::npos) << door.Output();
  // A remote session takes its list files with it.
  EXPECT_FALSE(std::filesystem::exists(demo + "/DOOR/LISTAR1.ZIP"));
  std::string log = ReadWhole(demo + "/SF/CALLERS.LOG");
  EXPECT_NE(log.find("        .   DSZ returned code of 0\r\n"), std::string::npos) << log;
}

}  // namespace
