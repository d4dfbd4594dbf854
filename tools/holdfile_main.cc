// holdfile MODE SECONDS PATH: opens the DOS path PATH through the door's
// file services with the DOS open mode MODE (0x12 is read/write, deny all),
// says "held" and the host path it holds once it is open (so a sysop sees
// what the DOS name resolved to), keeps it open for SECONDS, closes it and
// exits 0. When the open fails it prints the DOS code's text and exits 1 at
// once. Tests and sysops use it to play another node holding a file.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostdata/io_errors.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"

extern char** environ;

namespace {

bool ParseNumber(const char* text, long max, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 0);
  return errno == 0 && end != text && *end == '\0' && value >= 0 && value <= max;
}

std::string Cwd() {
  std::vector<char> buffer(4096);
  return ::getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string("/");
}

}  // namespace

int main(int argc, char** argv) {
  long mode = 0, seconds = 0;
  if (argc != 4 || !ParseNumber(argv[1], 0xFF, mode) || !ParseNumber(argv[2], 86400 * 365, seconds)) {
    std::fprintf(stderr, "usage: holdfile MODE SECONDS PATH  (MODE a DOS open mode such as 0x12)\n");
    return 2;
  }
  std::vector<std::string> environment;
  for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
  std::string cwd = Cwd();
  platform::DosFiles files(platform::DriveMap::FromEnvironment(environment, cwd), cwd);

  platform::DosHandle handle = platform::kNoHandle;
  std::uint16_t code = files.Open(argv[3], static_cast<std::uint8_t>(mode), handle);
  if (code != 0) {
    std::printf("%s\n", std::string(hostdata::IoErrorText(code).View()).c_str());
    return 1;
  }
  std::printf("held %s\n", files.Resolve(argv[3]).path.c_str());
  std::fflush(stdout);
  timespec pause{static_cast<time_t>(seconds), 0};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
  files.Close(handle);
  return 0;
}
