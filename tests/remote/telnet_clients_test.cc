// Callers whatever their telnet client: real clients on the loopback, each
// the caller of a real door on LISTARA_COM1=telnet:fd:N (telnet_caller.h).
// busybox's telnet refuses binary, so the door and DSZ send each CR as
// CR NUL and the client takes the NUL away again: a zipped list whose
// bytes hold CR NUL still arrives whole, as it does through inetutils'
// telnet in binary mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/remote/remote_fixture.h"
#include "tests/remote/telnet_caller.h"
#include "tests/support/door_prompts.h"

namespace remote_testing {
namespace {

using namespace door_prompts;
using testing_support::ReadFile;
using testing_support::TempDir;

bool Have(std::initializer_list<const char*> programs) {
  for (const char* program : programs)
    if (::access(program, X_OK) != 0) return false;
  return true;
}

// The telnet BBS with one more area file whose descriptions are letters
// in no order, so many of them that the zipped list is 0D00h to 0DFFh
// bytes long: its size in the zip's headers holds CR NUL.
struct CrNulBbs : TelnetBbs {
  static constexpr int kEntries = 32;
  CrNulBbs() {
    std::string listing = bbs.root + "/FILES/MAIN/SFFILES.BBS";
    std::string text = ReadFile(listing);
    std::uint32_t seed = 2463534242u;
    for (int i = 0; i < kEntries; ++i) {
      std::string description;
      for (int c = 0; c < 44; ++c) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        description += static_cast<char>('a' + seed % 26);
      }
      text += bbsfiles::EntryLine("MIXED" + std::to_string(i) + ".TXT", 1000 + i, "03-15-94", {description}) + "\r\n";
    }
    bbsfiles::WriteHostFile(listing, text);
  }
};

struct Through {
  const char* name;
  ClientCommand client;
  const char* program;
};

class CrNulDownload : public ::testing::TestWithParam<Through> {};

TEST_P(CrNulDownload, ZippedListArrivesByteIdentical) {
  const Through& t = GetParam();
  if (!Have({t.program, "/usr/bin/rz", "/usr/bin/zip", "/usr/bin/unzip"}))
    GTEST_SKIP() << t.program << ", lrzsz, zip and unzip are needed";
  TelnetCallOn<CrNulBbs> call(t.client);
  ASSERT_TRUE(call.ok());
  TelnetClient& client = call.client;
  ASSERT_TRUE(client.ReadUntil(kAnyKey)) << client.screen() << call.door->Output();
  client.Press("\r");
  ASSERT_TRUE(client.ReadUntil(door_prompts::kMenu)) << client.screen();
  client.Press("1");
  ASSERT_TRUE(client.ReadUntil(kZip)) << client.screen();
  client.Press("y");
  ASSERT_TRUE(client.ReadUntil(kProtocols)) << client.screen();
  std::string zip = ReadFile(call.bbs.bbs.door_dir + "/LISTAR1.ZIP");
  ASSERT_NE(zip.find(std::string("\r\0", 2)), std::string::npos) << "the zip holds no CR NUL: " << zip.size();
  client.Press("z");
  ASSERT_TRUE(client.ReadUntil("Begin Receiving LISTAR1.ZIP\r\n\r\n")) << client.screen();

  TempDir received;
  std::string said;
  EXPECT_EQ(client.Receive({"/usr/bin/rz", "-y"}, received.path(), said), 0) << said << call.door->Output();
  ASSERT_TRUE(client.ReadUntil("DSZ ended with completion code of 0\r\n")) << call.door->Output();
  ASSERT_TRUE(client.ReadUntil(door_prompts::kMenu));
  client.Press("q");
  EXPECT_EQ(call.door->Finish(5000), 0) << call.door->Output();
  EXPECT_TRUE(ReadFile(received.Join("LISTAR1.ZIP")) == zip);
}

INSTANTIATE_TEST_SUITE_P(Telnet, CrNulDownload,
                         ::testing::Values(Through{"Busybox", BusyboxTelnet, kBusybox},
                                           Through{"Inetutils", InetutilsBinary, kTelnetClient}),
                         [](const auto& info) { return std::string(info.param.name); });

// A session through each client, answered as its user would: a client in
// character mode (busybox, and TinTin++ once the door offers to echo)
// sends each key as it is typed; one in line mode (TinyFugue) sends a line
// when Enter is typed, the key with its line end. Each prompt must be
// shown before it is answered (TinyFugue shows a prompt only once GA
// comes), and each must take its own answer: option 1 without zipping,
// option 2 with a date typed in, then Q.
struct ClientCase {
  const char* name;
  ClientCommand client;
  const char* program;
  const char* enter;  // what the user types after each answer
};

class ClientSession : public ::testing::TestWithParam<ClientCase> {};

TEST_P(ClientSession, EveryPromptShownAndAnswered) {
  const ClientCase& c = GetParam();
  if (!Have({c.program, "/usr/bin/zip"})) GTEST_SKIP() << c.program << " and zip are needed";
  TelnetCallOn<TelnetBbs> call(c.client);
  ASSERT_TRUE(call.ok());
  TelnetClient& client = call.client;
  auto answer = [&](const std::string& keys, std::string_view then_shown) {
    client.Press(keys + (keys.ends_with('\r') ? "" : c.enter));
    ASSERT_TRUE(client.ReadUntil(then_shown)) << client.screen() << call.door->Output();
  };
  ASSERT_TRUE(client.ReadUntil("Listara - Download List of Available Files")) << client.screen();
  ASSERT_TRUE(client.ReadUntil(kAnyKey)) << client.screen() << call.door->Output();
  ASSERT_NO_FATAL_FAILURE(answer(*c.enter ? "" : " ", door_prompts::kMenu));
  ASSERT_NO_FATAL_FAILURE(answer("1", kZip));
  ASSERT_NO_FATAL_FAILURE(answer("n", kProtocols));
  ASSERT_NO_FATAL_FAILURE(answer("q", door_prompts::kMenu));
  ASSERT_NO_FATAL_FAILURE(answer("2", "...Specify The Date For Processing [MM-DD-YY] "));
  ASSERT_NO_FATAL_FAILURE(answer("031094\r", kZip));
  ASSERT_NO_FATAL_FAILURE(answer("n", kProtocols));
  ASSERT_NO_FATAL_FAILURE(answer("q", door_prompts::kMenu));
  ASSERT_NO_FATAL_FAILURE(answer("q", "< Returning to your Spitfire BBS >"));
  EXPECT_EQ(call.door->Finish(5000), 0) << call.door->Output();
  std::string log = call.bbs.Log();
  EXPECT_NE(log.find(".   Option 1 selected"), std::string::npos) << log;
  EXPECT_NE(log.find(".   Option 2 selected - Building list of files as of 03-10-94\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("PKZIP"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Telnet, ClientSession,
                         ::testing::Values(ClientCase{"Busybox", BusyboxTelnet, kBusybox, ""},
                                           ClientCase{"TinTin", TinTin, kTinTin, ""},
                                           ClientCase{"TinyFugue", TinyFugue, kTinyFugue, "\r"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace remote_testing
