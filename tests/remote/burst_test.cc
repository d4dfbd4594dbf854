// A caller who pastes a burst of bytes (3,000 and 20,000, none of them an
// answer to anything) at the menu or while the door builds a long list,
// over a pty and over a socket, with the DTE rate locked and not. The door
// takes the bytes as fast as the host gives them, pauses the caller while
// it is busy without ever dropping the call, echoes none of them and takes
// none for a choice; the menu answers the key after them at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/remote/remote_fixture.h"
#include "tests/support/door_prompts.h"

namespace {

using remote_testing::CallerLine;
using remote_testing::KindName;
using remote_testing::LineKind;
using remote_testing::NowMs;
using testing_support::DoorProcess;
using namespace door_prompts;

// The half second is the door's as it is shipped. The sanitizers' build
// (unoptimised, every access checked) takes some seven times as long for
// each byte it takes, more than the general allowance.
#if defined(__SANITIZE_ADDRESS__)
constexpr long long kQuitsWithinMs = 2500;
#else
constexpr long long kQuitsWithinMs = 500;
#endif
const std::string kQuit = "Q\r\n\r\n\x1b[0m< Returning to your Spitfire BBS >\r\n\r\n";

// Bytes that answer no prompt of the door: no menu choice, no Y, N or
// Enter for the PKZIP question, no protocol letter, no XON or XOFF.
std::string IgnoredBytes(std::size_t size) {
  static const std::string kPattern = "3456789acdefghijklmoprstuvw";
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(kPattern[i % kPattern.size()]);
  return bytes;
}

// What the door sent, without the XON and XOFF of its flow control.
std::string WithoutFlowBytes(const std::string& bytes) {
  std::string out;
  for (char c : bytes)
    if (c != '\x11' && c != '\x13') out.push_back(c);
  return out;
}

// The caller's bytes written from a thread of their own, as a paste goes
// out, while the test reads what the door sends; done_at_ms is when the
// last byte went.
class Paste {
 public:
  Paste(const CallerLine& line, std::string bytes)
      : thread_([this, &line, bytes = std::move(bytes)] {
          line.Write(bytes);
          done_at_ms_ = NowMs();
        }) {}
  ~Paste() { Join(); }
  long long Join() {
    if (thread_.joinable()) thread_.join();
    return done_at_ms_;
  }

 private:
  long long done_at_ms_ = 0;
  std::thread thread_;
};

struct BurstCase {
  LineKind kind;
  bool dte_lock;
  std::size_t bytes;
};

std::string CaseName(const ::testing::TestParamInfo<BurstCase>& info) {
  return std::string(KindName(info.param.kind)) + (info.param.dte_lock ? "Locked" : "Unlocked") +
         std::to_string(info.param.bytes);
}

std::vector<BurstCase> Cases() {
  std::vector<BurstCase> cases;
  for (LineKind kind : {LineKind::kPty, LineKind::kSocket})
    for (bool locked : {false, true})
      for (std::size_t bytes : {3000u, 20000u}) cases.push_back({kind, locked, bytes});
  return cases;
}

bbsfiles::DropSpec Caller(bool dte_lock) {
  bbsfiles::DropSpec drop = remote_testing::RemoteBbs::Caller();
  drop.dte_lock = dte_lock;
  return drop;
}

class Burst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(Burst, AtTheMenuIsTakenAndIgnoredAndTheNextKeyAnswered) {
  const BurstCase& c = GetParam();
  remote_testing::RemoteBbs bbs(Caller(c.dte_lock));
  CallerLine line(c.kind);
  ASSERT_TRUE(line.ok());
  DoorProcess door(bbs.Door(line));
  std::string got;
  ASSERT_TRUE(line.ReadUntil(kAnyKey, got)) << got;
  line.Press(" ");
  ASSERT_TRUE(line.ReadUntil(kMenu, got)) << got;
  got.clear();

  Paste paste(line, IgnoredBytes(c.bytes) + "q");
  bool quit = line.ReadUntil("< Returning to your Spitfire BBS >\r\n\r\n", got, 20000);
  long long answered = NowMs();
  long long last_byte = paste.Join();
  ASSERT_TRUE(quit) << got.size() << " bytes came: " << WithoutFlowBytes(got).substr(0, 200);
  EXPECT_LT(answered - last_byte, kQuitsWithinMs);
  EXPECT_EQ(WithoutFlowBytes(got), kQuit);  // no byte echoed or taken as a choice
  EXPECT_EQ(door.Finish(5000), 0) << door.Output();
  EXPECT_FALSE(line.SeesHangUp(100));
  EXPECT_TRUE(line.CarriesToTheBbs()) << "the call was dropped";
}

TEST_P(Burst, DuringAListBuildKeepsTheCallAndTheMenuAnswersAfterwards) {
  const BurstCase& c = GetParam();
  testing_support::TempDir dir;
  bbsfiles::DemoBbs bbs = bbsfiles::WriteBigBbs(dir.path(), 200, 40);
  bbsfiles::DropSpec drop = Caller(c.dte_lock);
  drop.system_path = "C:\\SF\\";
  bbsfiles::WriteHostFile(bbs.door_dir + "/SFDOORS.DAT", bbsfiles::DropFile(drop));
  CallerLine line(c.kind);
  ASSERT_TRUE(line.ok());
  testing_support::DoorOptions options;
  options.args = {"/LOG=C:\\SF\\CALLERS.LOG"};
  options.env = {"LISTARA_DRIVE_C=" + dir.path(), "LISTARA_COM1=" + line.spec()};
  options.cwd = bbs.door_dir;
  options.inherit_fds = line.inherit();
  DoorProcess door(options);
  std::string got;
  ASSERT_TRUE(line.ReadUntil(kAnyKey, got)) << got;
  line.Press(" ");
  ASSERT_TRUE(line.ReadUntil(kMenu, got)) << got;
  line.Press("1");
  ASSERT_TRUE(line.ReadUntil("EXTRACTING: Please Wait...", got)) << got;
  got.clear();
  {
    Paste paste(line, IgnoredBytes(c.bytes));
    ASSERT_TRUE(line.ReadUntil(kZip, got, 30000)) << got.substr(0, 400);
    paste.Join();
  }
  EXPECT_NE(got.find("<200> ... FILE AREA NUMBER 200"), std::string::npos) << "the build completed";
  line.Press("n");
  ASSERT_TRUE(line.ReadUntil(kProtocols, got, 10000)) << got.substr(got.size() - 200);
  line.Press("Q");
  got.clear();
  ASSERT_TRUE(line.ReadUntil(kMenu, got)) << got;
  got.clear();
  line.Press("q");
  ASSERT_TRUE(line.ReadUntil("< Returning to your Spitfire BBS >\r\n\r\n", got, 5000)) << got;
  EXPECT_EQ(WithoutFlowBytes(got), kQuit);
  EXPECT_EQ(door.Finish(5000), 0) << door.Output();
  EXPECT_TRUE(line.CarriesToTheBbs()) << "the call was dropped";
}

INSTANTIATE_TEST_SUITE_P(Lines, Burst, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
