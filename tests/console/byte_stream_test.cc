// When stdout is no terminal the door's screen output is a plain byte
// stream: everything written to CON and to the program's own standard
// output, in order and unchanged, and nothing of what goes straight into
// video memory (status rows, announcements). console_demo runs with pipes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/sim_harness.h"

namespace {

using testing_support::TempDir;

struct Result {
  int exit_code = -1;
  std::string out;
};

Result RunDemo(const std::string& keys) {
  TempDir dir;
  dir.Write("keys", keys);
  std::string bin = std::string(LISTARA_BIN_DIR) + "/tools/console_demo";
  std::string command = "'" + bin + "' < '" + dir.Join("keys") + "' > '" + dir.Join("out") + "'";
  int status = std::system(command.c_str());
  Result r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = dir.Read("out");
  return r;
}

const std::string kEsc = "\x1b";
std::string Sgr(const std::string& codes) { return kEsc + "[" + codes + "m"; }

std::string Opening() {
  std::string rule(30, '\xCD');
  return kEsc + "[5;1H" + Sgr("1;33;44") + "\xC9" + rule + "\xBB" + Sgr("0") + "\r\n" + Sgr("1;33;44") + "\xBA" +
         std::string(7, ' ') + "Listara console" + std::string(8, ' ') + "\xBA" + Sgr("0") + "\r\n" +
         Sgr("1;33;44") + "\xC8" + rule + "\xBC" + Sgr("0") + "\r\n" + Sgr("31") + "red " + Sgr("32") + "green " +
         Sgr("1;36") + "bright cyan" + Sgr("0") + " \xB0\xB1\xB2\xDB \x03\x04\x05\x06\r\n" +
         "A local notice on standard output\r\n";
}

std::string Prompt() { return "\r\n" + Sgr("1;32") + "Choice" + Sgr("0") + " (D, P, A, K, E, Q)? "; }

TEST(ByteStream, CarriesConAndStdoutInOrderButNoVideoWrites) {
  Result r = RunDemo("AKxQ");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // The status rows and the announcement lines are video writes: only the
  // announcement's three line breaks (standard output) are in the stream.
  std::string expected = Opening() + Prompt() + "A\r\n" + "\r\n\r\n\r\n" + Prompt() + "K\r\n" + "Press a key: " +
                         "code 120\r\n" + Prompt() + "Q\r\n" + "Goodbye\r\n";
  EXPECT_EQ(r.out, expected);
}

TEST(ByteStream, PipedKeysDriveTheDatePrompt) {
  // The line feed never reaches the prompt, Enter early does nothing, the
  // fourth year digit is refused.
  Result r = RunDemo(std::string("D1\n2\b\r031994\rQ"));
  ASSERT_EQ(r.exit_code, 0);
  std::string date_part = "D\r\nDate (MM-DD-YY): 12-\b \b\b \b0-31-99\r\nDate 10-31-99\r\n";
  EXPECT_NE(r.out.find(date_part), std::string::npos) << r.out;
}

TEST(ByteStream, RunTimeErrorIsReportedOnStandardOutput) {
  Result r = RunDemo("E");
  EXPECT_EQ(r.exit_code, 201);
  std::string tail = r.out.substr(r.out.size() - std::string("Runtime error 201 at 0000:0000.\r\n").size());
  EXPECT_EQ(tail.substr(0, 21), "Runtime error 201 at ");
  EXPECT_EQ(tail.substr(tail.size() - 3), ".\r\n");
}

}  // namespace
