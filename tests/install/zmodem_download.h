// The installed demo BBS's full list, zipped and downloaded by Zmodem, as
// a caller does it on a socket or behind a real telnet client.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/install/install_support.h"
#include "tests/remote/telnet_caller.h"
#include "tests/support/door_prompts.h"
#include "tests/support/line_end.h"

namespace install_testing {

// The keys typed at the banner's "Press any key" and at the PKZIP
// question: a telnet client sends its Enter as "\r", and Enter takes the
// question's default.
struct DownloadKeys {
  const char* any_key;
  const char* zip;
  int node = 1;  // the list files are named after it
  bool at_banner = false;  // its "Press any key" has been read already
};

// Runs the caller's receiver into dir: its status, and what it said.
using Receiver = std::function<int(const std::string& dir, std::string& said)>;

// From the banner to the menu after the download, and Q there; the list
// must arrive whole. What `door` (the door, or the bridge it runs behind)
// has said goes with every failure.
inline void DownloadTheZippedListWith(testing_support::LineEnd& caller, const Process& door, DownloadKeys keys,
                                      const Receiver& receive) {
  using namespace door_prompts;
  if (!keys.at_banner) {
    ASSERT_TRUE(caller.ReadUntil(kAnyKey)) << caller.seen() << door.Output();
  }
  caller.Press(keys.any_key);
  ASSERT_TRUE(caller.ReadUntil(kMenu)) << caller.seen() << door.Output();
  caller.Press("1");
  ASSERT_TRUE(caller.ReadUntil(kZip)) << caller.seen() << door.Output();
  caller.Press(keys.zip);
  ASSERT_TRUE(caller.ReadUntil(kProtocols)) << caller.seen() << door.Output();
  caller.Press("z");
  std::string list_name = "LISTAR" + std::to_string(keys.node);
  ASSERT_TRUE(caller.ReadUntil("Begin Receiving " + list_name + ".ZIP\r\n\r\n")) << caller.seen() << door.Output();
  TempDir received;
  std::string said;
  EXPECT_EQ(receive(received.path(), said), 0) << said << door.Output();
  ASSERT_TRUE(caller.ReadUntil("DSZ ended with completion code of 0\r\n")) << caller.seen() << door.Output();
  std::string list = ZipMember(received.Join(list_name + ".ZIP"), list_name + ".TXT");
  EXPECT_NE(list.find("Total Files Listed: 37"), std::string::npos) << list;
  ASSERT_TRUE(caller.ReadUntil(kMenu)) << caller.seen() << door.Output();
  caller.Press("q");
}

// A caller on a socket, lrzsz's rz on it.
inline void DownloadTheZippedList(Caller& caller, const Process& door) {
  DownloadTheZippedListWith(caller, door, {" ", "y"},
                            [&](const std::string& dir, std::string&) { return caller.ReceiveWithRz(dir); });
}

// A real telnet client, rz behind it.
inline void DownloadTheZippedList(remote_testing::TelnetClient& client, const Process& door, DownloadKeys keys) {
  DownloadTheZippedListWith(client, door, keys, [&](const std::string& dir, std::string& said) {
    return client.Receive({"/usr/bin/rz", "-y"}, dir, said);
  });
}

}  // namespace install_testing
