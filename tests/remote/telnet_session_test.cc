// Callers on telnet: a real telnet client (Debian's, in binary mode) on
// the loopback, its connection handed to the real door as
// LISTARA_COM1=telnet:fd:N; lrzsz's receivers behind the client for the
// downloads (telnet_caller.h says how). And a caller whose answers to the
// door's offers come only once a download has begun.
#include <gtest/gtest.h>
#include <stddef.h>
#include <sys/socket.h>

#include <libtelnet.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/remote/remote_fixture.h"
#include "tests/remote/telnet_caller.h"

namespace remote_testing {
namespace {

using testing_support::DoorProcess;
using testing_support::ReadFile;
using testing_support::TempDir;

const std::string kMenuPrompt = "ENTER CHOICE [1 2 ? Q]? ";
const std::string kProtocolPrompt = "ENTER CHOICE  [X Y B Z Q] ";

bool HaveTools() {
  for (const char* program : {kTelnetClient, "/usr/bin/rz", "/usr/bin/zip", "/usr/bin/unzip"})
    if (::access(program, X_OK) != 0) return false;
  return true;
}

// Up to the protocol menu after building the full list; the list as it
// was written is kept before PKZIP can move it.
struct TelnetCall : TelnetCallOn<> {
  using TelnetCallOn::TelnetCallOn;
  void ToProtocolMenu(bool zip) {
    ASSERT_TRUE(client.ReadUntil(kPressAnyKey)) << client.screen() << door->Output();
    client.Press("\r");
    ASSERT_TRUE(client.ReadUntil(kMenuPrompt)) << client.screen();
    client.Press("1");
    ASSERT_TRUE(client.ReadUntil("Should I PKZIP the file? [Y/n] ")) << client.screen();
    list = ReadFile(bbs.bbs.door_dir + "/LISTAR1.TXT");
    client.Press(zip ? "y" : "n");
    ASSERT_TRUE(client.ReadUntil(kProtocolPrompt)) << client.screen();
  }
};

int Count(const std::string& text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The welcome and the banner arrive as a raw caller gets them, after the
// client's own lines and nothing else. The client's negotiation, and the
// commands it sends on its user's word (IP, BRK, a Synch, options the door
// refuses, AYT, which gets a line in answer), never count as keys; Enter works at
// every prompt that takes it and is ignored by those that do not.
TEST(TelnetSession, ARealClientSeesNoStrayByteAndItsEnterWorksEverywhere) {
  if (!HaveTools()) GTEST_SKIP() << "telnet (inetutils-telnet), lrzsz, zip and unzip are needed";
  TelnetCall call({"-8", "-c", "-e", "^]"});
  ASSERT_TRUE(call.ok());
  TelnetClient& client = call.client;

  ASSERT_TRUE(client.ReadUntil(kPressAnyKey)) << client.screen() << call.door->Output();
  EXPECT_EQ(client.screen(),
            "Telnet escape character is '^]'.\r\nTrying 127.0.0.1...\r\nConnected to 127.0.0.1.\r\n"
            "Escape character is '^]'.\r\n" +
                kWelcome + BannerScreen());
  for (const char* command : {"send ip", "send brk", "send do 24", "send will 31", "send synch"})
    ASSERT_NO_FATAL_FAILURE(client.Command(command));
  EXPECT_EQ(client.ShownFor(500), "") << "a command was taken for the key";
  // Are you there? A line to see, and the prompt again as it was.
  ASSERT_NO_FATAL_FAILURE(client.Command("send ayt"));
  EXPECT_TRUE(client.ReadUntil("\r\n[Listara is here]\r\n" + kPressAnyKey)) << client.screen();
  client.Type("\r");
  ASSERT_TRUE(client.ReadUntil(kMenuPrompt)) << client.screen();
  for (const char* command : {"send brk", "send do 24"}) ASSERT_NO_FATAL_FAILURE(client.Command(command));
  ASSERT_NO_FATAL_FAILURE(client.Command("send ayt"));
  EXPECT_TRUE(client.ReadUntil("\r\n[Listara is here]\r\n" + kMenuPrompt)) << client.screen();
  client.Press("\r");
  EXPECT_EQ(client.ShownFor(500), "") << "the menu answered";

  // Option 2, Enter for the default date, Enter for PKZIP.
  client.Type("2");
  ASSERT_TRUE(client.ReadUntil("...Specify The Date For Processing [MM-DD-YY] ")) << client.screen();
  client.Press("\r");
  ASSERT_TRUE(client.ReadUntil("01-01-81")) << client.screen();
  ASSERT_TRUE(client.ReadUntil("Should I PKZIP the file? [Y/n] ")) << client.screen();
  client.Press("\r");
  ASSERT_TRUE(client.ReadUntil("PKZIP ended with completion code of 0\r\n")) << client.screen();
  ASSERT_TRUE(client.ReadUntil(kProtocolPrompt)) << client.screen();
  client.Press("\r");
  EXPECT_EQ(client.ShownFor(500), "") << "Enter chose a protocol";
  client.Type("q");
  ASSERT_TRUE(client.ReadUntil(kMenuPrompt)) << client.screen();
  client.Press("q");
  ASSERT_TRUE(client.ReadUntil("< Returning to your Spitfire BBS >\r\n\r\n")) << client.screen();
  EXPECT_EQ(call.door->Finish(5000), 0) << call.door->Output();

  EXPECT_EQ(client.screen().find('\xff'), std::string::npos);
  std::string log = call.bbs.Log();
  EXPECT_EQ(Count(log, " selected"), 2) << log;
  EXPECT_NE(log.find(".   Option 2 selected - Building list of files as of 01-01-81\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(".   Option Q selected with "), std::string::npos) << log;

  // A normal end leaves the connection to the BBS: the client is still
  // connected and what it types reaches the BBS's end.
  EXPECT_EQ(client.ShownFor(300).find("Connection closed"), std::string::npos);
  client.Type("back");
  std::string at_bbs;
  long long end = NowMs() + 3000;
  while (at_bbs.find("back") == std::string::npos && NowMs() < end) {
    pollfd p{call.connection, POLLIN, 0};
    char chunk[256];
    if (::poll(&p, 1, 50) > 0) {
      ssize_t n = ::read(call.connection, chunk, sizeof chunk);
      if (n <= 0) break;
      at_bbs.append(chunk, static_cast<std::size_t>(n));
    }
  }
  EXPECT_NE(at_bbs.find("back"), std::string::npos);
}

struct Download {
  const char* name;
  char key;
  bool zip;
  std::vector<std::string> receiver;
  bool utf8_screen = false;  // LISTARA_CALLER_CHARSET=UTF-8
};

class TelnetDownload : public ::testing::TestWithParam<Download> {};

// The list reaches lrzsz's receiver behind the real client byte for byte,
// zipped or not, every FFh in it escaped on the way and unescaped again.
// A caller whose screen is UTF-8 gets the banner in UTF-8, and the list
// still as it is.
TEST_P(TelnetDownload, ArrivesByteIdenticalBehindTheClient) {
  if (!HaveTools()) GTEST_SKIP() << "telnet (inetutils-telnet), lrzsz, zip and unzip are needed";
  const Download& d = GetParam();
  std::vector<std::string> env;
  if (d.utf8_screen) env.push_back("LISTARA_CALLER_CHARSET=UTF-8");
  TelnetCall call({"-8", "-c", "-E"}, env);
  ASSERT_TRUE(call.ok());
  ASSERT_NO_FATAL_FAILURE(call.ToProtocolMenu(d.zip));
  const std::string full_block = d.utf8_screen ? "\xe2\x96\x88" : "\xdb";  // the banner's letters
  EXPECT_NE(call.client.screen().find(full_block + full_block), std::string::npos) << call.client.screen();
  if (d.utf8_screen) {
    EXPECT_EQ(call.client.screen().find('\xdb'), std::string::npos);
  }
  ASSERT_NE(call.list.find("Spaced\xff\xff" "out"), std::string::npos);
  std::string file = d.zip ? "LISTAR1.ZIP" : "LISTAR1.TXT";
  call.client.Press(std::string(1, d.key));
  ASSERT_TRUE(call.client.ReadUntil("Begin Receiving " + file + "\r\n\r\n")) << call.client.screen();

  TempDir received;
  std::string said;
  EXPECT_EQ(call.client.Receive(d.receiver, received.path(), said), 0) << said << call.door->Output();
  ASSERT_TRUE(call.client.ReadUntil("DSZ ended with completion code of 0\r\n")) << call.door->Output();
  ASSERT_TRUE(call.client.ReadUntil(kMenuPrompt));
  call.client.Press("Q");
  EXPECT_EQ(call.door->Finish(5000), 0) << call.door->Output();

  if (d.zip) {
    std::string command = "unzip -p '" + received.Join(file) + "' LISTAR1.TXT > '" + received.Join("unzipped") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFile(received.Join("unzipped")), call.list);
  } else {
    EXPECT_EQ(ReadFile(received.Join(file)), call.list);
  }
  EXPECT_NE(call.bbs.Log().find("        .   DSZ returned code of 0\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Telnet, TelnetDownload,
                         ::testing::Values(Download{"ZmodemZipped", 'z', true, {"/usr/bin/rz", "-y"}},
                                           Download{"YmodemBatch", 'b', false, {"/usr/bin/rz", "--ymodem", "-y"}},
                                           Download{"ZmodemUtf8Screen", 'z', false, {"/usr/bin/rz", "-y"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The caller quits the client at the menu, or while DSZ waits for its
// receiver: the connection closes and the door ends as on a lost carrier,
// at once, exit code 0, with the remote session's list files gone.
class TelnetCallerQuits : public ::testing::TestWithParam<bool> {};

TEST_P(TelnetCallerQuits, EndsTheDoorAsALostCarrier) {
  if (!HaveTools()) GTEST_SKIP() << "telnet (inetutils-telnet), lrzsz, zip and unzip are needed";
  bool mid_transfer = GetParam();
  TelnetCall call;
  ASSERT_TRUE(call.ok());
  if (mid_transfer) {
    ASSERT_NO_FATAL_FAILURE(call.ToProtocolMenu(false));
    call.client.Press("Z");
    ASSERT_TRUE(call.client.ReadUntil("**\x18" "B00")) << call.client.screen();  // sz is waiting for rz
  } else {
    ASSERT_TRUE(call.client.ReadUntil(kPressAnyKey)) << call.client.screen();
    call.client.Press(" ");
    ASSERT_TRUE(call.client.ReadUntil(kMenuPrompt)) << call.client.screen();
  }
  long long quit = NowMs();
  call.client.Close();
  EXPECT_EQ(call.door->Finish(15000), 0) << call.door->Output();
  // A lost carrier ends at once; DSZ gives up at once too, and the door
  // pauses a second after it.
  EXPECT_LT(NowMs() - quit, mid_transfer ? 5000 : 2000);
  EXPECT_FALSE(call.bbs.ListFileThere());
  std::string log = call.bbs.Log();
  EXPECT_EQ(log.find("Option Q selected"), std::string::npos) << log;
  EXPECT_EQ(log.find("DSZ returned code"), std::string::npos) << log;  // the carrier was gone first
  if (mid_transfer) {
    EXPECT_NE(call.door->Output().find("DSZ: transfer failed"), std::string::npos) << call.door->Output();
  }
}

INSTANTIATE_TEST_SUITE_P(Telnet, TelnetCallerQuits, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "MidTransfer" : "MidMenu"); });

// A telnet client on libtelnet that keeps its answers to the door's offers
// back: while held, its bytes go as they are and what comes is only
// recorded; Answer() then runs all that came through libtelnet, which
// answers every offer at that moment.
class SlowToAnswer {
 public:
  explicit SlowToAnswer(int fd) : fd_(fd) {
    static const telnet_telopt_t kOptions[] = {{TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                               {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                               {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                               {-1, 0, 0}};
    telnet_ = telnet_init(kOptions, OnEvent, 0, this);
  }
  ~SlowToAnswer() { telnet_free(telnet_); }

  const std::string& raw() const { return raw_; }
  bool ReadUntil(std::string_view text, int timeout_ms = 15000) {
    long long end = NowMs() + timeout_ms;
    while ((answered_ ? data_ : raw_).find(text) == std::string::npos) {
      if (NowMs() >= end) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      if (answered_) {
        telnet_recv(telnet_, chunk, static_cast<std::size_t>(n));
      } else {
        raw_.append(chunk, static_cast<std::size_t>(n));
      }
    }
    return true;
  }
  void Type(std::string_view keys) {
    ::usleep(150'000);
    ssize_t n = ::write(fd_, keys.data(), keys.size());
    (void)n;
  }
  void Answer() {
    answered_ = true;
    telnet_recv(telnet_, raw_.data(), raw_.size());
    data_.clear();
  }
  // A receiver behind this client, on a socketpair: the connection's data
  // goes to it, and what it says goes out escaped.
  int Receive(const std::vector<std::string>& receiver, const std::string& dir, int timeout_ms = 30000) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    adapters_testing::Child child;
    if (!child.Start(adapters_testing::SpawnOptions{receiver, {}, dir, pair[0], pair[0]})) return -1;
    ::close(pair[0]);
    receiver_ = pair[1];
    long long end = NowMs() + timeout_ms;
    while (NowMs() < end) {
      child.ReadOutput();
      child.Reap();
      if (!child.running()) break;
      pollfd fds[2] = {{fd_, POLLIN, 0}, {receiver_, POLLIN, 0}};
      ::poll(fds, 2, 20);
      char chunk[4096];
      if (fds[0].revents & POLLIN) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) telnet_recv(telnet_, chunk, static_cast<std::size_t>(n));
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = ::read(receiver_, chunk, sizeof chunk);
        if (n > 0) telnet_send(telnet_, chunk, static_cast<std::size_t>(n));
      }
    }
    ::close(receiver_);
    receiver_ = -1;
    data_.clear();
    return child.running() ? -1 : child.code();
  }

 private:
  static void OnEvent(telnet_t*, telnet_event_t* event, void* self) {
    auto* me = static_cast<SlowToAnswer*>(self);
    if (event->type == TELNET_EV_SEND) {
      for (std::size_t done = 0; done < event->data.size;) {
        ssize_t n = ::write(me->fd_, event->data.buffer + done, event->data.size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    } else if (event->type == TELNET_EV_DATA) {
      if (me->receiver_ >= 0) {
        ssize_t n = ::write(me->receiver_, event->data.buffer, event->data.size);
        (void)n;
      } else {
        me->data_.append(event->data.buffer, event->data.size);
      }
    }
  }

  int fd_;
  int receiver_ = -1;
  telnet_t* telnet_ = nullptr;
  bool answered_ = false;
  std::string raw_, data_;
};

// The door's offers are answered only as the download begins, so the
// answers reach DSZ's relay: the transfer still goes through whole.
TEST(TelnetSession, ADownloadThatBeginsWhileTheOffersAreUnansweredStillWorks) {
  if (!HaveTools()) GTEST_SKIP() << "lrzsz is needed";
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  TelnetBbs bbs;
  testing_support::DoorOptions options = bbs.Door("telnet:fd:" + std::to_string(sv[1]), {sv[1]});
  options.env.push_back("PATH=" LISTARA_BIN_DIR "/adapters:/usr/bin:/bin");
  DoorProcess door(options);
  SlowToAnswer caller(sv[0]);

  ASSERT_TRUE(caller.ReadUntil(kPressAnyKey)) << caller.raw();
  EXPECT_EQ(caller.raw().rfind(std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12), 0), 0u);
  caller.Type(" ");
  ASSERT_TRUE(caller.ReadUntil(kMenuPrompt));
  caller.Type("1");
  ASSERT_TRUE(caller.ReadUntil("Should I PKZIP the file? [Y/n] "));
  std::string list = ReadFile(bbs.bbs.door_dir + "/LISTAR1.TXT");
  caller.Type("n");
  ASSERT_TRUE(caller.ReadUntil(kProtocolPrompt));
  caller.Type("z");
  ASSERT_TRUE(caller.ReadUntil("**\x18" "B00"));  // sz runs, the offers still stand
  caller.Answer();

  TempDir received;
  EXPECT_EQ(caller.Receive({"/usr/bin/rz", "-y"}, received.path()), 0) << door.Output();
  ASSERT_TRUE(caller.ReadUntil("DSZ ended with completion code of 0\r\n")) << door.Output();
  ASSERT_TRUE(caller.ReadUntil(kMenuPrompt));
  caller.Type("Q");
  EXPECT_EQ(door.Finish(5000), 0) << door.Output();
  EXPECT_EQ(ReadFile(received.Join("LISTAR1.TXT")), list);
  ::close(sv[0]);
  ::close(sv[1]);
}

}  // namespace
}  // namespace remote_testing
