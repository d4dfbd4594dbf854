// A door waiting at a prompt in a real terminal: how much CPU the wait
// costs, how often it wakes up, and how soon a key typed at the terminal
// is answered on its screen.
//
//   console_idle_bench [idle-seconds] The door runs in a child process on a pseudo-terminal (80x25),
// with the host machine, the terminal keyboard and the renderer; this
// process plays the terminal.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "console/console_io.h"
#include "console/local_screen.h"
#include "console/session_clock.h"
#include "environment/door_info.h"
#include "platform/host_machine.h"
#include "runtime/system.h"

namespace {

using bench::CpuMs;
using bench::NowMs;
using bench::Wakeups;

constexpr int kKeys = 20;
constexpr double kCpuLimitPercent = 0.005;
constexpr double kWakeupsLimitPerSecond = 0.05;
constexpr double kAnswerLimitMs = 5.0;



void Door() {
  console::DetectVideo();
  console::ConsoleInit();
  environment::Door() = environment::DoorInfo{};
  environment::Door().ThisTime = 60;
  environment::Door().TimeOn = console::ClockSeconds();
  console::WriteBoth("Ready? ");
  for (;;) {
    std::uint8_t key = console::WaitForKey();
    if (key == 'q') return;
    console::WriteBoth(std::string("<") + static_cast<char>(key) + ">");
  }
}

// The printed characters of what was sent to the terminal, without the
// control sequences between them (curses may put one mid-word).
std::string Printed(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      out.push_back(bytes[i]);
      continue;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
    } else {
      i += 2;  // ESC and one more: ESC ( B, ESC =, ...
    }
  }
  return out;
}

// Reads what the door draws until text has appeared or timeout_ms passed.
bool ReadUntil(int master, std::string& screen, const std::string& text, double timeout_ms) {
  double deadline = NowMs() + timeout_ms;
  while (Printed(screen).find(text) == std::string::npos) {
    double left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left) + 1) <= 0) continue;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    screen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double idle_seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  // The doors measured keep no journal (unless asked): its lines would run into the figures.
  ::setenv("LISTARA_JOURNAL", "", 0);
  if (!getenv("TERM") || !*getenv("TERM")) setenv("TERM", "xterm-256color", 1);
  int master = -1;
  winsize size{25, 80, 0, 0};
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    return 2;
  }
  if (child == 0) {
    platform::HostMachine machine;
    platform::SetMachine(&machine);
    int code = runtime::Run(Door);
    machine.Restore();
    platform::SetMachine(nullptr);
    _exit(code);
  }

  std::string screen;
  if (!ReadUntil(master, screen, "Ready?", 5000)) {
    std::fprintf(stderr, "the door never showed its prompt\n");
    kill(child, SIGKILL);
    return 2;
  }

  // The wait: nothing typed for a while.
  double cpu_before = CpuMs(child), wall_before = NowMs();
  long wakeups_before = Wakeups(child);
  std::string ignored;
  ReadUntil(master, ignored, "\x01never", idle_seconds * 1000.0);
  double cpu_used = CpuMs(child) - cpu_before, wall = NowMs() - wall_before;
  double cpu_percent = 100.0 * cpu_used / wall;
  double wakeups_per_second = (Wakeups(child) - wakeups_before) * 1000.0 / wall;

  // Keys: from the write to the terminal until the answer is on its screen.
  std::vector<double> answers;
  for (int i = 0; i < kKeys; ++i) {
    char key = static_cast<char>('A' + i);
    std::string answer = std::string("<") + key + ">";
    screen.clear();
    double start = NowMs();
    if (write(master, &key, 1) != 1 || !ReadUntil(master, screen, answer, 2000)) {
      std::fprintf(stderr, "no answer to key %c\n", key);
      kill(child, SIGKILL);
      return 2;
    }
    answers.push_back(NowMs() - start);
  }
  if (write(master, "q", 1) != 1) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);

  std::sort(answers.begin(), answers.end());
  double median = answers[answers.size() / 2], worst = answers.back();
  std::printf("idle at a prompt: %.4f%% of one core over %.1f s (limit %.3f%%)\n", cpu_percent, wall / 1000.0,
              kCpuLimitPercent);
  std::printf("idle at a prompt: %.3f wake-ups per second (limit %.2f)\n", wakeups_per_second, kWakeupsLimitPerSecond);
  std::printf("key to answer on the screen: median %.2f ms, worst %.2f ms of %d keys (limit %.0f ms)\n", median,
              worst, kKeys, kAnswerLimitMs);
  bool ok = cpu_percent <= kCpuLimitPercent && wakeups_per_second <= kWakeupsLimitPerSecond && worst <= kAnswerLimitMs;
  std::printf("%s\n", ok ? "within limits" : "OVER LIMIT");
  return ok ? 0 : 1;
}
