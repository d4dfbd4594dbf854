// Many doors waiting at a prompt at once, as on a BBS with many nodes whose
// callers think: each door a remote session on a demo BBS of its own, its
// caller on a socket, its local keyboard a pipe that stays open. What they
// cost the machine together while they wait: CPU, wake-ups, and memory as
// the kernel shares it out (PSS).
//
//   idle_doors_bench [doors] [idle-seconds]
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/remote_caller.h"
#include "tests/support/door_process.h"
#include "tests/support/sim_harness.h"
#include "tools/bbs_writer.h"

namespace {

using bench::CpuMs;
using bench::NowMs;
using bench::Wakeups;

constexpr double kAimCpuPercent = 0.005;
constexpr double kAimWakeupsPerSecond = 0.05;

// A figure in kilobytes from one of a process's /proc files: "Pss:" of
// smaps_rollup (its memory as the kernel shares it out), "VmRSS:" of status
// (all it has resident, shared or not).
long Kilobytes(pid_t pid, const char* file, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string word;
  long value = 0;
  while (in >> word) {
    if (word == key && in >> value) return value;
  }
  return 0;
}

struct Node {
  testing_support::TempDir dir;
  int caller = -1;
  int door_end = -1;
  std::unique_ptr<testing_support::DoorProcess> door;
  ~Node() {
    door.reset();
    if (caller >= 0) ::close(caller);
    if (door_end >= 0) ::close(door_end);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::setenv("LISTARA_JOURNAL", "", 0);
  int doors = argc > 1 ? std::atoi(argv[1]) : 50;
  double idle_seconds = argc > 2 ? std::atof(argv[2]) : 30.0;

  std::vector<std::unique_ptr<Node>> nodes;
  for (int i = 0; i < doors; ++i) {
    auto node = std::make_unique<Node>();
    bbsfiles::DemoBbs bbs = bbsfiles::WriteDemoBbs(node->dir.path());
    bench::WriteRemoteCallerDrop(bbs);
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 2;
    node->caller = sv[0];
    node->door_end = sv[1];
    testing_support::DoorOptions options;
    options.args = {"/NOLOG"};
    options.env = {"LISTARA_DRIVE_C=" + node->dir.path(), "LISTARA_COM1=fd:" + std::to_string(sv[1])};
    options.cwd = bbs.door_dir;
    options.inherit_fds = {sv[1]};
    node->door = std::make_unique<testing_support::DoorProcess>(options);
    if (!node->door->WaitFor("Press any key to continue...", 10000)) {
      std::printf("door %d never reached its first prompt\n", i + 1);
      return 2;
    }
    nodes.push_back(std::move(node));
  }
  ::usleep(500000);  // let the last ones settle into their waits

  std::vector<double> cpu_before, cpu_after;
  std::vector<long> wakeups_before, wakeups_after;
  for (auto& node : nodes) {
    cpu_before.push_back(CpuMs(node->door->pid()));
    wakeups_before.push_back(Wakeups(node->door->pid()));
  }
  double start = NowMs();
  ::usleep(static_cast<useconds_t>(idle_seconds * 1e6));
  double wall = NowMs() - start;
  long pss_kb = 0, rss_kb = 0;
  double cpu_ms = 0, worst_wakeups = 0;
  long wakeups = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    pid_t pid = nodes[i]->door->pid();
    double cpu = CpuMs(pid) - cpu_before[i];
    long woke = Wakeups(pid) - wakeups_before[i];
    cpu_ms += cpu;
    wakeups += woke;
    worst_wakeups = std::max(worst_wakeups, woke * 1000.0 / wall);
    pss_kb += Kilobytes(pid, "smaps_rollup", "Pss:");
    rss_kb += Kilobytes(pid, "status", "VmRSS:");
  }
  double n = static_cast<double>(nodes.size());
  std::printf("%d idle doors over %.1f s: %.4f%% of one core in all, %.5f%% each (aim %.3f%% each)\n", doors,
              wall / 1000.0, 100.0 * cpu_ms / wall, 100.0 * cpu_ms / wall / n, kAimCpuPercent);
  std::printf("%d idle doors: %.3f wake-ups per second in all, %.4f each, the most %.3f (aim %.2f each)\n", doors,
              wakeups * 1000.0 / wall, wakeups * 1000.0 / wall / n, worst_wakeups, kAimWakeupsPerSecond);
  std::printf("%d idle doors: PSS %.1f MB in all, %.2f MB each; RSS %.2f MB each\n", doors, pss_kb / 1024.0,
              pss_kb / 1024.0 / n, rss_kb / 1024.0 / n);
  return 0;
}
