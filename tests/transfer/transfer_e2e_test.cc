// The list in the caller's hands: the real door in a remote session, its
// DSZ adapter sending with lrzsz, and lrzsz's receiver on the caller's
// side. The receiver sits behind a socketpair that the test relays to the
// caller's end of the line: lrzsz's receivers flush their input after each
// acknowledgement, which on a pty master would lose the sender's next block.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>

#include "tests/remote/remote_fixture.h"
#include "tools/adapter_test_support.h"

namespace remote_testing {
namespace {

using adapters_testing::Child;
using adapters_testing::Relay;
using adapters_testing::RunLoop;
using adapters_testing::SpawnOptions;
using testing_support::DoorProcess;
using testing_support::ReadFile;
using testing_support::TempDir;

struct Protocol {
  const char* name;
  char key;
  std::vector<std::string> receiver;
  std::size_t block;  // Xmodem pads the file to this; 0: exact
};

const Protocol kZmodem{"Zmodem", 'z', {"/usr/bin/rz", "-y"}, 0};
const Protocol kYmodemBatch{"YmodemBatch", 'B', {"/usr/bin/rz", "--ymodem", "-y"}, 0};
const Protocol kXmodem{"Xmodem", 'X', {"/usr/bin/rx", "-c", "RECEIVED"}, 128};
// 1K-Xmodem sends the tail of a file in 128-byte blocks.
const Protocol kXmodem1K{"Xmodem1K", 'y', {"/usr/bin/rx", "-c", "RECEIVED"}, 128};

struct Case {
  LineKind kind;
  Protocol protocol;
  bool zip;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(KindName(info.param.kind)) + info.param.protocol.name + (info.param.zip ? "Zipped" : "");
}

// The door in a remote session on the demo BBS with the adapters on PATH.
struct Session {
  explicit Session(LineKind kind, std::string path = "PATH=" LISTARA_BIN_DIR "/adapters:/usr/bin:/bin")
      : line(kind) {
    testing_support::DoorOptions options = bbs.Door(line);
    options.env.push_back(path);
    door = std::make_unique<DoorProcess>(options);
  }
  // Waits for text that comes after everything already waited for.
  void Expect(std::string_view text, int timeout_ms = 15000) {
    std::string fresh = got.substr(seen);
    bool found = line.ReadUntil(text, fresh, timeout_ms);
    got = got.substr(0, seen) + fresh;
    ASSERT_TRUE(found) << "waiting for: " << text << "\ngot:\n" << got.substr(seen);
    seen += fresh.find(text) + text.size();
  }
  // Up to the protocol menu, after building the full list; the list as it
  // was written is kept before PKZIP can move it.
  void ToProtocolMenu(bool zip) {
    Expect("Press any key to continue...");
    line.Press(" ");
    Expect("ENTER CHOICE [1 2 ? Q]? ");
    line.Press("1");
    Expect("Should I PKZIP the file? [Y/n] ");
    list = ReadFile(bbs.bbs.door_dir + "/LISTAR1.TXT");
    line.Press(zip ? "y" : "n");
    Expect("ENTER CHOICE  [X Y B Z Q] ");
  }
  std::string Log() const { return ReadFile(bbs.dir.Join("SF/CALLERS.LOG")); }

  RemoteBbs bbs;
  CallerLine line;
  std::unique_ptr<DoorProcess> door;
  std::string got;
  std::size_t seen = 0;
  std::string list;
};

class Transfer : public ::testing::TestWithParam<Case> {};

TEST_P(Transfer, TheCallerReceivesTheListAndTheMenuComesBack) {
  const Case& c = GetParam();
  Session s(c.kind);
  ASSERT_TRUE(s.line.ok());
  s.ToProtocolMenu(c.zip);
  std::string file = c.zip ? "LISTAR1.ZIP" : "LISTAR1.TXT";
  s.line.Press(std::string(1, c.protocol.key));
  s.Expect("Begin Receiving " + file + "\r\n\r\n");

  TempDir received;
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Child receiver;
  ASSERT_TRUE(receiver.Start(SpawnOptions{c.protocol.receiver, {}, received.path(), pair[0], pair[0]}));
  ::close(pair[0]);
  Relay relay(pair[1], s.line.caller_fd());
  ASSERT_TRUE(RunLoop({&receiver}, {&relay}, 30000)) << receiver.output();
  ::close(pair[1]);
  EXPECT_EQ(receiver.code(), 0) << receiver.output();
  // A receiver's last bytes, or a caller's impatient key, right after the
  // transfer: discarded, never taken for a menu choice.
  s.line.Write("2");

  s.Expect("\r\n\r\nDSZ ended with completion code of 0\r\n\r\n");
  s.Expect("ENTER CHOICE [1 2 ? Q]? ");
  EXPECT_EQ(s.got.find("Listara will extract only those files new as of"), std::string::npos);
  s.line.Press("Q");
  EXPECT_EQ(s.door->Finish(), 0);

  std::string bytes = ReadFile(received.Join(c.protocol.block ? "RECEIVED" : file));
  if (c.zip) {
    std::filesystem::path zip = received.Join("LISTAR1.ZIP");
    std::string command = "unzip -p '" + zip.string() + "' LISTAR1.TXT > '" + received.Join("unzipped") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFile(received.Join("unzipped")), s.list);
  } else if (c.protocol.block) {
    ASSERT_GE(bytes.size(), s.list.size());
    EXPECT_EQ(bytes.substr(0, s.list.size()), s.list);
    EXPECT_EQ(bytes.size() % c.protocol.block, 0u);
    EXPECT_EQ(bytes.find_first_not_of('\x1a', s.list.size()), std::string::npos) << "only Ctrl-Z padding follows";
  } else {
    EXPECT_EQ(bytes, s.list);
  }
  std::string log = s.Log();
  if (c.zip) {
    EXPECT_NE(log.find("        .   PKZIP returned code of 0\r\n"), std::string::npos) << log;
  }
  EXPECT_NE(log.find("        .   DSZ returned code of 0\r\n"), std::string::npos) << log;
  // The remote session's files are gone at its end.
  EXPECT_FALSE(s.bbs.ListFileThere());
}

INSTANTIATE_TEST_SUITE_P(Lines, Transfer,
                         ::testing::Values(Case{LineKind::kPty, kZmodem, false},
                                           Case{LineKind::kPty, kYmodemBatch, false},
                                           Case{LineKind::kPty, kXmodem, false},
                                           Case{LineKind::kPty, kXmodem1K, false},
                                           Case{LineKind::kSocket, kZmodem, false},
                                           Case{LineKind::kSocket, kZmodem, true}),
                         CaseName);

TEST(TransferFailure, ACallerWhoCancelsIsReportedToTheSysop) {
  Session s(LineKind::kPty);
  s.ToProtocolMenu(false);
  s.line.Press("Z");
  s.Expect("Begin Receiving LISTAR1.TXT\r\n\r\n");
  s.Expect("**\x18" "B00");  // the sender's first Zmodem header: it is listening now
  s.line.Write(std::string(10, '\x18') + std::string(10, '\b'));  // CAN CAN ... as rz sends to abort
  s.Expect("DSZ ended with completion code of ", 30000);
  s.Expect("DSZ Failed  -  Sysop has been notified!\r\n");
  EXPECT_EQ(s.got.find("DSZ ended with completion code of 0\r\n"), std::string::npos);
  s.Expect("ENTER CHOICE [1 2 ? Q]? ");
  s.line.Press("Q");
  EXPECT_EQ(s.door->Finish(), 0);
  std::string log = s.Log();
  EXPECT_NE(log.find("        .   DSZ returned code of "), std::string::npos);
  EXPECT_NE(log.find("SCREEN CAPTURE INVOKED"), std::string::npos);
  EXPECT_NE(ReadFile(s.bbs.dir.Join("SF/HEYSYSOP.LOG")).find("      .   DSZ returned code of "), std::string::npos);
}

std::size_t Count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// DSZ.EXE is nowhere on the PATH, and the caller has started rz for the
// list all the same. rz would send its opening header every ten seconds,
// and its '1' and CR would build a list and answer the PKZIP question; the
// door aborts it instead, so rz has ended (and nothing else is on the
// caller's side to send a byte) before the menu is back. How the door
// treats what rz sent meanwhile, over a whole minute, is shown on the
// simulated machine (TransferTest in session/transfer_test.cc).
TEST(TransferFailure, AReceiverLeftRunningByAFailedDszIsAbortedAndChoosesNothing) {
  Session s(LineKind::kPty, "PATH=/usr/bin:/bin");
  s.ToProtocolMenu(false);
  s.line.Press("z");
  s.Expect("Begin Receiving LISTAR1.TXT\r\n\r\n");

  TempDir received;
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Child rz;
  ASSERT_TRUE(rz.Start(SpawnOptions{{"/usr/bin/rz", "-y"}, {}, received.path(), pair[0], pair[0]}));
  ::close(pair[0]);
  auto started = std::chrono::steady_clock::now();
  {
    Relay relay(pair[1], s.line.caller_fd());
    ASSERT_TRUE(RunLoop({&rz}, {&relay}, 15000)) << "rz is still waiting for the file: " << rz.output();
  }
  ::close(pair[1]);
  // Ended by the abort, before its second header was due.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
  EXPECT_NE(rz.code(), 0) << rz.output();

  s.Expect("\r\n\r\nDSZ ended with completion code of 255\r\n\r\n");
  s.Expect("DSZ Failed  -  Sysop has been notified!\r\n");
  s.Expect("ENTER CHOICE [1 2 ? Q]? ");
  EXPECT_EQ(s.line.ReadFor(1000), "") << "nothing was chosen";
  s.line.Press("Q");
  EXPECT_EQ(s.door->Finish(), 0);
  std::string log = s.Log();
  EXPECT_EQ(Count(log, ".   Option 1 selected - Building full list"), 1u) << log;
  EXPECT_EQ(Count(log, "returned code of"), 1u) << log;
  EXPECT_NE(log.find("        .   DSZ returned code of 255\r\n"), std::string::npos) << log;
}

TEST(TransferFailure, WithoutPkzipTheUncompressedListIsOffered) {
  Session s(LineKind::kSocket, "PATH=/usr/bin:/bin");  // no adapters anywhere
  s.Expect("Press any key to continue...");
  s.line.Press(" ");
  s.Expect("ENTER CHOICE [1 2 ? Q]? ");
  s.line.Press("1");
  s.Expect("Should I PKZIP the file? [Y/n] ");
  s.line.Press("\r");  // Enter means yes
  s.Expect("PKZIP ended with completion code of 255\r\n\r\nPKZIP Failed  -  Sysop has been notified!\r\n");
  s.Expect("Ready to transfer LISTAR1.TXT ( ");
  s.Expect("ENTER CHOICE  [X Y B Z Q] ");
  s.line.Press("q");
  s.Expect("ENTER CHOICE [1 2 ? Q]? ");
  s.line.Press("Q");
  EXPECT_EQ(s.door->Finish(), 0);
  std::string log = s.Log();
  EXPECT_NE(log.find("        .   PKZIP returned code of 255\r\n"), std::string::npos);
  EXPECT_NE(log.find(".   -------------------- SCREEN CAPTURE INVOKED --------------------"), std::string::npos);
  EXPECT_EQ(log.find("DSZ returned"), std::string::npos);
  EXPECT_NE(ReadFile(s.bbs.dir.Join("SF/HEYSYSOP.LOG")).find("      .   PKZIP returned code of 255\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace remote_testing
