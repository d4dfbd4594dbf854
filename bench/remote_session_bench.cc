// Remote session benchmark with a pty caller (this program holds the master):
//
// 1. Output: text through the console's WriteBoth to the caller, each
//    character waiting for the one before to leave, as a session writes;
//    the host machine, the real driver, the local mirror to /dev/null. Once
//    on a raw pty, once on the same kind of pty as a telnet line (the
//    door's offers, then the text through the telnet codec).
// 2. Idle: the real door binary in a remote session on a demo BBS, waiting
//    at its first prompt: the CPU it uses, how often it wakes up, and how
//    soon the caller's key is answered.
// 3. Paste: at the menu, 3,000 bytes that answer nothing and then Q in one
//    write, as a caller's paste comes: how long until the door has taken
//    them all and answers the Q.
//
//   remote_session_bench [characters] [idle-seconds]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_clock.h"
#include "console/console_io.h"
#include "console/serial.h"
#include "environment/door_info.h"
#include "platform/host_machine.h"
#include "runtime/system.h"
#include "tools/bbs_writer.h"

namespace {

using bench::CpuMs;
using bench::NowMs;
using bench::Wakeups;

constexpr double kTargetCharsPerSecond = 100000;
constexpr double kTargetIdleCpuPercent = 0.1;
constexpr double kTargetWakeupsPerSecond = 2.0;
constexpr double kTargetAnswerMs = 5.0;
constexpr std::size_t kPastedBytes = 3000;
constexpr double kTargetPasteMs = 50.0;



struct Pty {
  int master = -1;
  std::string slave;
  bool Open() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
    slave = ::ptsname(master);
    return true;
  }
};

char Pattern(long i) { return static_cast<char>('!' + i % 90); }

// The output half: characters per second, or 0 when the text came out wrong.
double Throughput(long characters, bool telnet) {
  Pty pty;
  if (!pty.Open()) {
    std::perror("pty");
    return 0;
  }
  // Holding the slave open keeps the master readable before the door opens it.
  int hold = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ::setenv("LISTARA_COM1", ((telnet ? "telnet:" : "") + pty.slave).c_str(), 1);
  // A telnet line starts with the door's four offers, which this caller
  // leaves unanswered.
  const long offers = telnet ? 12 : 0;

  std::atomic<long> received{0};
  std::atomic<bool> wrong{false}, stop{false};
  std::thread caller([&] {
    char chunk[65536];
    long at = -offers;
    while (!stop && at < characters) {
      pollfd p{pty.master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::read(pty.master, chunk, sizeof chunk);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i, ++at)
        if (at >= 0 && chunk[i] != Pattern(at)) wrong = true;
      received = std::max(at, 0L);
    }
  });

  // The local mirror goes to /dev/null; the report to the real stdout.
  std::fflush(stdout);
  int saved_stdout = ::dup(1);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, 1);
  ::close(null);

  double seconds = 0;
  {
    platform::HostMachine machine;
    platform::SetMachine(&machine);
    runtime::Run([&] {
      environment::Door() = environment::DoorInfo{};
      environment::Door().PortNumber = 1;
      environment::Door().BaudRate = 19200;
      environment::Door().MaxBaud = 19200;
      console::ComInit();
      console::ConsoleInit();
      console::OpenCallerPort();
      double start = NowMs();
      long sent = 0;
      while (sent < characters) {
        std::string text;
        for (; text.size() < 255 && sent < characters; ++sent) text.push_back(Pattern(sent));
        console::WriteBoth(text);
      }
      while (received < characters && NowMs() - start < 60000) platform::M().Idle(1);
      seconds = (NowMs() - start) / 1000.0;
      console::ReleasePort();
    });
    machine.Restore();
    platform::SetMachine(nullptr);
  }
  ::dup2(saved_stdout, 1);
  ::close(saved_stdout);
  stop = true;
  caller.join();
  ::close(hold);
  ::close(pty.master);
  ::unsetenv("LISTARA_COM1");
  if (wrong || received != characters || seconds <= 0) return 0;
  return characters / seconds;
}

// Reads the caller's side until text has arrived.
bool ReadUntil(int fd, const std::string& text, double timeout_ms) {
  std::string got;
  double deadline = NowMs() + timeout_ms;
  while (got.find(text) == std::string::npos) {
    double left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left) + 1) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

struct Idle {
  bool ok = false;
  double cpu_percent = 0;
  double wakeups_per_second = 0;
  double answer_ms = 0;
  double paste_ms = 0;
};

// The idle half.
Idle IdleAtAPrompt(double idle_seconds) {
  Idle result;
  char dir_template[] = "/tmp/listara-bench-XXXXXX";
  if (!::mkdtemp(dir_template)) return result;
  std::string root = dir_template;
  bbsfiles::DemoBbs bbs = bbsfiles::WriteDemoBbs(root);
  bbsfiles::DropSpec drop;
  drop.port = 1;
  drop.baud_rate = 19200;
  drop.system_path = "C:\\SF\\";
  time_t now = ::time(nullptr);
  tm local;
  ::localtime_r(&now, &local);
  drop.time_on = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
  bbsfiles::WriteHostFile(bbs.door_dir + "/SFDOORS.DAT", bbsfiles::DropFile(drop));

  Pty pty;
  int keys[2];
  if (!pty.Open() || ::pipe2(keys, O_CLOEXEC) != 0) return result;
  int hold = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::string door = std::string(LISTARA_BIN_DIR) + "/listara";
  pid_t child = ::fork();
  if (child == 0) {
    // No local keys (a pipe that stays open), the local screen to /dev/null.
    ::dup2(keys[0], 0);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (::chdir(bbs.door_dir.c_str()) != 0) ::_exit(126);
    ::setenv("LISTARA_DRIVE_C", root.c_str(), 1);
    ::setenv("LISTARA_COM1", pty.slave.c_str(), 1);
    ::execl(door.c_str(), door.c_str(), "/LOG=C:\\SF\\CALLERS.LOG", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (ReadUntil(pty.master, "Press any key to continue...", 10000)) {
    ::usleep(200000);  // let it settle into the wait
    double cpu_before = CpuMs(child), wall_before = NowMs();
    long wakeups_before = Wakeups(child);
    ReadUntil(pty.master, "\x01never", idle_seconds * 1000.0);
    double cpu = CpuMs(child) - cpu_before, wall = NowMs() - wall_before;
    result.cpu_percent = 100.0 * cpu / wall;
    result.wakeups_per_second = (Wakeups(child) - wakeups_before) * 1000.0 / wall;
    double typed = NowMs();
    if (::write(pty.master, " ", 1) == 1 && ReadUntil(pty.master, "ENTER CHOICE [1 2 ? Q]? ", 5000)) {
      result.answer_ms = NowMs() - typed;
      ::usleep(200000);
      std::string paste;
      for (std::size_t i = 0; i < kPastedBytes; ++i) paste.push_back("3456789acdefghijk"[i % 17]);
      paste.push_back('Q');
      double pasted = NowMs();
      result.ok = ::write(pty.master, paste.data(), paste.size()) == static_cast<ssize_t>(paste.size()) &&
                  ReadUntil(pty.master, "< Returning", 5000);
      result.paste_ms = NowMs() - pasted;
    }
  }
  int status = 0;
  for (int waited = 0; waited < 5000 && ::waitpid(child, &status, WNOHANG) == 0; waited += 10) ::usleep(10000);
  if (::waitpid(child, &status, WNOHANG) == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    result.ok = false;
  }
  result.ok = result.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ::close(keys[0]);
  ::close(keys[1]);
  ::close(hold);
  ::close(pty.master);
  std::filesystem::remove_all(root);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // The doors measured keep no journal (unless asked): its lines would run into the figures.
  ::setenv("LISTARA_JOURNAL", "", 0);
  long characters = argc > 1 ? std::atol(argv[1]) : 1000000;
  double idle_seconds = argc > 2 ? std::atof(argv[2]) : 5.0;

  // Raw and telnet in turn, twice, the better of each: the first run of a
  // process pays for warming up, and neither figure should carry that.
  // A run whose text came out wrong (0) spoils its figure.
  double chars_per_second = 1e18, telnet_per_second = 1e18, best_raw = 0, best_telnet = 0;
  for (int round = 0; round < 2; ++round) {
    double raw = Throughput(characters, false), telnet = Throughput(characters, true);
    chars_per_second = std::min(chars_per_second, raw);
    telnet_per_second = std::min(telnet_per_second, telnet);
    best_raw = std::max(best_raw, raw);
    best_telnet = std::max(best_telnet, telnet);
  }
  if (chars_per_second > 0) chars_per_second = best_raw;
  if (telnet_per_second > 0) telnet_per_second = best_telnet;
  std::printf("WriteBoth to a pty caller: %.0f characters per second (%ld characters%s; target %.0f)\n",
              chars_per_second, characters, chars_per_second == 0 ? ", NOT ALL RECEIVED IN ORDER" : "",
              kTargetCharsPerSecond);
  std::fflush(stdout);
  std::printf("WriteBoth to a telnet caller on a pty: %.0f characters per second (%ld characters%s; target %.0f)\n",
              telnet_per_second, characters, telnet_per_second == 0 ? ", NOT ALL RECEIVED IN ORDER" : "",
              kTargetCharsPerSecond);
  std::fflush(stdout);

  Idle idle = IdleAtAPrompt(idle_seconds);
  std::printf("remote session idle at a prompt: %.3f%% of one core over %.1f s (target %.1f%%)%s\n",
              idle.cpu_percent, idle_seconds, kTargetIdleCpuPercent, idle.ok ? "" : "; SESSION FAILED");
  std::printf("remote session idle at a prompt: %.2f wake-ups per second (target %.0f)\n", idle.wakeups_per_second,
              kTargetWakeupsPerSecond);
  std::printf("caller's key answered with the menu in %.1f ms (target %.0f ms)\n", idle.answer_ms, kTargetAnswerMs);
  std::printf("%zu pasted bytes and Q at the menu answered in %.1f ms (target %.0f ms)\n", kPastedBytes,
              idle.paste_ms, kTargetPasteMs);

  bool ok = chars_per_second >= kTargetCharsPerSecond && telnet_per_second >= kTargetCharsPerSecond && idle.ok &&
            idle.cpu_percent <= kTargetIdleCpuPercent && idle.wakeups_per_second <= kTargetWakeupsPerSecond &&
            idle.answer_ms <= kTargetAnswerMs && idle.paste_ms <= kTargetPasteMs;
  std::printf("%s\n", ok ? "ok" : "BELOW TARGET");
  return ok ? 0 : 1;
}
