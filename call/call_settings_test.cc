/*
 * Checks how settings text becomes a Settings value, and what is said of text that cannot. Most
 * checks hand a few lines to ParseSettings through one helper, without a file, then look at the
 * values, at the line a name came from, or at the wording of a problem. The wording is compared as
 * text, so a message changed in the parser has to be changed here too. Two tests stand apart: one
 * maps program directories to the default settings file, the other reads through the file system
 * in a temporary directory.
 */
#include "call/call_settings.h"

#include <gtest/gtest.h>

#include "tests/support/sim_harness.h"

namespace call {
namespace {

// The file name given here only has to turn up in the problem texts. The program directory matters
// for the defaults: DOOR and ADAPTERS are worked out from /usr/bin.
SettingsRead Parse(std::string_view text) { return ParseSettings(text, "/etc/listara/call.conf", "/usr/bin"); }

// Gives 0 for a known name left at its default and -1 for a name the sources do not list, so a
// misspelt name in a test cannot pass for a default.
int LineOf(const SettingsRead& read, const std::string& name) {
  for (const SettingSource& s : read.sources)
    if (s.name == name) return s.line;
  return -1;
}

TEST(CallSettings, DefaultsMatchTheDemoPoolAndThePackage) {
  SettingsRead read = Parse("");
  ASSERT_TRUE(read.ok());
  const Settings& s = read.settings;
  // The default pattern is filled in from other settings: $BBS becomes /srv/bbs and {node} becomes
  // 3.
  EXPECT_EQ(s.NodeDir(3), "/srv/bbs/NODE3");
  EXPECT_EQ(s.door, "/usr/bin/listara");
  // The adapters are found from the prefix above bin, so /usr/bin gives /usr and then
  // /usr/libexec/listara, while the door is looked for beside the program itself.
  EXPECT_EQ(s.adapters, "/usr/libexec/listara");
  EXPECT_EQ(s.line, LineMode::kTelnet);
  EXPECT_EQ(s.guest.name, "Guest");
  EXPECT_EQ(s.max_per_address, 2);
  EXPECT_EQ(s.ScreenPath(1), "");
  // The single default string is split at its space into two words, and the backslashes of the DOS
  // path come through unchanged.
  EXPECT_EQ(s.SwitchWords(), (std::vector<std::string>{"/LOG=C:\\SF\\CALLERS.LOG", "/sec=10"}));
  EXPECT_EQ(LineOf(read, "NODES"), 0);
}

TEST(CallSettings, LinesAsTheFilesUnderEtcDefaultWriteThem) {
  SettingsRead read = Parse(
      "# the pool\n"
      "\n"
      "BBS=/srv/corvane\n"
      "  NODES=2-5\n"
      "export NODEDIR=\"${BBS}/nodes/N{node}\"\n"
      "SWITCHES='/LOG=C:\\SF\\CALLERS.LOG /sec=20'\n"
      "GUEST_NAME=New Caller\r\n"
      "GUEST_LEVEL=30\n"
      "GUEST_LEVEL=40\n"
      "LINE=raw\n"
      "SCREEN=LAST{node}.LOG\n"
      "LISTARA_JOURNAL=/var/log/listara/old.log\n"
      "LISTARA_CALLER_CHARSET=UTF-8\n"
      "LISTARA_DRIVE_D=/srv/files\n"
      "LISTARA_JOURNAL=/var/log/listara/journal.log\n");
  // The message is built only when the assertion fails, so front() is not called on an empty list
  // of problems.
  ASSERT_TRUE(read.ok()) << read.ProblemText(read.problems.front());
  const Settings& s = read.settings;
  EXPECT_EQ(s.first_node, 2);
  EXPECT_EQ(s.last_node, 5);
  EXPECT_EQ(s.NodeDir(4), "/srv/corvane/nodes/N4");
  // A SCREEN name without a leading / is placed in the node's own directory, with {node} filled in
  // there as well.
  EXPECT_EQ(s.ScreenPath(4), "/srv/corvane/nodes/N4/LAST4.LOG");
  EXPECT_EQ(s.SwitchWords(), (std::vector<std::string>{"/LOG=C:\\SF\\CALLERS.LOG", "/sec=20"}));
  // The space inside the unquoted value stays, while the carriage return before the newline is
  // taken off.
  EXPECT_EQ(s.guest.name, "New Caller");
  EXPECT_EQ(s.guest.level, 40);  // the last line wins
  EXPECT_EQ(LineOf(read, "GUEST_LEVEL"), 9);
  EXPECT_EQ(LineOf(read, "NODES"), 4);
  EXPECT_EQ(s.line, LineMode::kRaw);
  EXPECT_EQ(s.door_environment,
            (std::vector<std::string>{"LISTARA_CALLER_CHARSET=UTF-8", "LISTARA_DRIVE_D=/srv/files",
                                      "LISTARA_JOURNAL=/var/log/listara/journal.log"}));
}

// Each mistake names its line and says what to write instead.
TEST(CallSettings, EachBadValueIsNamedWithItsLineAndTheWayToWriteIt) {
  struct Case {
    const char* text;
    std::string problem;
  };
  // Where a mistake depends on another setting, that one is set first, and the expected line is
  // the one to be corrected. In the port case 65500 + 35 is 65535, the last valid port, so node 36
  // is the first to go over.
  const Case cases[] = {
      {"GUEST_LEVEL=ten\n",
       "/etc/listara/call.conf line 1: GUEST_LEVEL=ten is not a security level: write a number from 0 to 32767, for "
       "example GUEST_LEVEL=10"},
      {"\nGUEST_MINUTES=0\n",
       "/etc/listara/call.conf line 2: GUEST_MINUTES=0 is not a number of minutes a call can have: write one from 1 to "
       "1440, for example GUEST_MINUTES=60"},
      {"GUEST_NAME=Bartholomew Quentin Fairweather III\n",
       "line 1: GUEST_NAME=Bartholomew Quentin Fairweather III is 35 characters long, and a drop file holds at most 30"},
      {"NODES=4-1\n", "line 1: NODES=4-1 runs backwards: write NODES=1-4"},
      {"NODES=1-300\n", "line 1: NODES=1-300 names a node outside 1 to 255, the nodes there can be: write NODES=1-255"},
      {"NODES=0\n", "line 1: NODES=0 names a node outside 1 to 255"},
      {"NODES=one\n", "line 1: NODES=one is not a node or a range of nodes: write NODES=1 for one node"},
      {"NODES=1-4\nNODEDIR=/srv/bbs/NODE\n",
       "line 2: NODEDIR=/srv/bbs/NODE has no {node}, so all 4 nodes would share one directory: write "
       "NODEDIR=/srv/bbs/NODE{node} or the like"},
      {"NODES=1-2\nNODEDIR=$BBS/nodes\n",
       "line 2: NODEDIR=$BBS/nodes has no {node}, so all 2 nodes would share one directory: write "
       "NODEDIR=$BBS/nodes/NODE{node} or the like"},
      {"NODEDIR=$HOME/NODE{node}\n", "line 1: NODEDIR=$HOME/NODE{node} uses a $ other than $BBS"},
      {"BBS=srv/bbs\n", "line 1: BBS=srv/bbs is not an absolute path: write the path from /, for example BBS=/srv/bbs"},
      {"LINE=ssh\n", "line 1: LINE=ssh is not telnet or raw: write LINE=telnet"},
      {"GUEST_ANSI=maybe\n", "line 1: GUEST_ANSI=maybe is not yes or no"},
      {"GUEST_RATE=14\n", "line 1: GUEST_RATE=14 is not a connect rate: write one from 300 to 115200"},
      {"MAX_PER_ADDRESS=-1\n", "line 1: MAX_PER_ADDRESS=-1 is not a number of nodes"},
      {"GUEST_LEVL=10\n", "line 1: GUEST_LEVL is not a setting listara-call knows (did you mean GUEST_LEVEL?)"},
      {"nodes=1-4\n", "line 1: nodes is not a setting listara-call knows (did you mean NODES?)"},
      {"COLOUR=blue\n", "line 1: COLOUR is not a setting listara-call knows: the settings are BBS, NODES,"},
      {"NODES = 1-4\n", "line 1: NODES = 1-4 is not NAME=value"},
      {"GUEST_NAME=\"Guest\n", "line 1: GUEST_NAME=\"Guest: the quote \" is not closed"},
      {"LISTARA_DRIVE_C=/srv/bbs\n", "line 1: LISTARA_DRIVE_C is the BBS's directory: write BBS= instead"},
      {"LISTARA_COM1=/dev/ttyS0\n", "line 1: LISTARA_COM1 is the caller's connection"},
      {"MODE=bbs\n", "line 1: MODE=bbs is not door or emulator: write MODE=door"},
      {"MODE=emulator\nNODES=1-2\nEMULATOR=127.0.0.1:5001\n",
       "line 3: EMULATOR=127.0.0.1:5001 has no {node}, so all 2 nodes would call one emulator: write "
       "EMULATOR=127.0.0.1:{5000+node}"},
      {"MODE=emulator\nNODES=1-255\nEMULATOR=127.0.0.1:{65500+node}\n",
       "line 3: EMULATOR=127.0.0.1:{65500+node} gives node 36 the port 65536, and a port is a number from 1 to 65535"},
      {"EMULATOR=127.0.0.1:{5000*node}\n",
       "line 1: EMULATOR=127.0.0.1:{5000*node} has {5000*node}, which is not {node} or {N+node}: write it as "
       "127.0.0.1:{5000+node} or /run/listara/com{node}"},
      {"MODE=emulator\nDROP_FILE=guest\n",
       "line 2: DROP_FILE=guest does not go with MODE=emulator, where the BBS writes each call's drop file"},
      {"EMULATOR_KIND=directserial\n", "line 1: EMULATOR_KIND=directserial is not modem or nullmodem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SettingsRead read = Parse(c.text);
    // Exactly one problem is expected, so one mistake must not set off follow-on complaints about
    // other settings.
    ASSERT_EQ(read.problems.size(), 1u);
    // A search rather than a comparison: a case may leave out the file name in front or the end of
    // a long message.
    EXPECT_NE(read.ProblemText(read.problems[0]).find(c.problem), std::string::npos)
        << read.ProblemText(read.problems[0]);
  }
  // A pool of one node is written as that node, not as a range of it.
  for (const char* one : {"0", "300"}) {
    // The value written in the advice is the nearest node there can be: 1 for 0, and 255 for 300.
    SettingsRead read = Parse("NODES=" + std::string(one) + "\n");
    ASSERT_EQ(read.problems.size(), 1u);
    EXPECT_EQ(read.problems[0].text, "NODES=" + std::string(one) + " names a node outside 1 to 255, the nodes there "
                                     "can be: write NODES=" + (one[0] == '0' ? "1" : "255"));
  }
}

// A BBS in an emulator writes its own drop file; each node's emulator
// port comes from one pattern.
TEST(CallSettings, TheEmulatorsModeKeepsTheBbssDropFile) {
  // No DROP_FILE line is given, yet the result below is kKeep: the mode changes that default from
  // kGuest. Asking for guest outright is the mistake tested above.
  SettingsRead read = Parse("MODE=emulator\nNODES=1-4\n");
  ASSERT_TRUE(read.ok()) << read.ProblemText(read.problems.front());
  const Settings& s = read.settings;
  EXPECT_EQ(s.mode, CallMode::kEmulator);
  EXPECT_EQ(s.drop, DropMode::kKeep);
  EXPECT_EQ(s.emulator_kind, EmulatorKind::kModem);
  // The default pattern adds the node to a base, so node 3 gets 5000 + 3.
  EXPECT_EQ(s.Emulator(3).Text(), "127.0.0.1:5003");
  // A pattern that is a path instead of host:port gives a device, again one for each node.
  SettingsRead pty = Parse("MODE=emulator\nEMULATOR=/run/listara/com{node}\nEMULATOR_KIND=nullmodem\n");
  ASSERT_TRUE(pty.ok());
  EXPECT_EQ(pty.settings.Emulator(1).kind, EmulatorPort::Kind::kDevice);
  EXPECT_EQ(pty.settings.emulator_kind, EmulatorKind::kNullModem);
}

// Without --config, the file the install put beside the program.
TEST(CallSettings, TheDefaultFileIsTheOneTheInstallPutThere) {
  // A trailing /bin is taken off and etc/listara/call.conf put under what is left. /usr is the
  // exception and uses /etc, /bin leaves an empty prefix, and a directory not named bin falls back
  // to /etc.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin", "/etc/listara/call.conf"},
      {"/usr/local/bin", "/usr/local/etc/listara/call.conf"},
      {"/opt/listara/bin", "/opt/listara/etc/listara/call.conf"},
      {"/bin", "/etc/listara/call.conf"},
      {"/home/ned/listara/build", "/etc/listara/call.conf"},
  };
  for (const auto& [program_dir, config] : cases) EXPECT_EQ(DefaultConfig(program_dir), config) << program_dir;
}

TEST(CallSettings, AFileThatCannotBeReadSaysWhy) {
  testing_support::TempDir dir;
  // The temporary directory is still empty here, so the file is missing until the Write further
  // down.
  SettingsRead missing = ReadSettings(dir.Join("call.conf"), "/usr/bin");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.ProblemText(missing.problems[0]),
            dir.Join("call.conf") + ": cannot be read: No such file or directory: write one (see listara-call(1)), or "
                                    "name another with --config FILE");
  // Linux lets a directory be opened for reading and fails only at the read, so this covers an
  // error that comes after a successful open.
  SettingsRead directory = ReadSettings(dir.path(), "/usr/bin");
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.ProblemText(directory.problems[0]), dir.path() + ": cannot be read: Is a directory");
  dir.Write("call.conf", "NODES=3\n");
  SettingsRead read = ReadSettings(dir.Join("call.conf"), "/opt/listara/bin");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.settings.first_node, 3);
  // Shows that ReadSettings passes the program directory on: /opt/listara/bin gives the prefix
  // /opt/listara.
  EXPECT_EQ(read.settings.adapters, "/opt/listara/libexec/listara");
}

}  // namespace
}  // namespace call
