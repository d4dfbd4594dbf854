// The one performance report: runs every benchmark of the door in this one
// run and prints their figures side by side, each against the reference
// measured in the same run (cat for the list build, a bare process start
// for the door's start-up) or against its aim; listara-call's calls
// against their aims.
//   build/bench/report_bench
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "tests/support/door_process.h"
#include "tests/support/sim_harness.h"
#include "tools/bbs_writer.h"

namespace {

using bench::NowMs;

const std::string kBench = std::string(LISTARA_BIN_DIR) + "/bench/";


// Runs a benchmark and gives what it printed.
std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    ::pclose(p);
  }
  return out;
}

double Number(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (std::regex_search(text, m, std::regex(pattern)) && m.size() > 1) return std::atof(m[1].str().c_str());
  return -1;
}

// From the door's start to its first prompt on the demo BBS, and a bare
// process start (true) as the reference; the best of five of each.
void StartUp(double& door_ms, double& bare_ms) {
  testing_support::TempDir dir;
  bbsfiles::WriteDemoBbs(dir.path());
  door_ms = bare_ms = 1e9;
  for (int round = 0; round < 5; ++round) {
    double start = NowMs();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/true", "true", nullptr);
      ::_exit(127);
    }
    ::waitpid(pid, nullptr, 0);
    bare_ms = std::min(bare_ms, NowMs() - start);

    testing_support::DoorOptions options;
    options.cwd = dir.Join("DOOR");
    options.args = {"/NOLOG"};
    options.env = {"LISTARA_DRIVE_C=" + dir.path()};
    start = NowMs();
    testing_support::DoorProcess door(options);
    if (door.WaitFor("Press any key to continue...")) door_ms = std::min(door_ms, NowMs() - start);
    door.Signal(SIGKILL);
  }
}

struct Row {
  std::string figure;
  std::string measured;
  std::string reference;
  double ratio;
  std::string aim;
};

}  // namespace

int main() {
  // The doors measured keep no journal (unless asked): its lines would run into the figures.
  ::setenv("LISTARA_JOURNAL", "", 0);
  std::printf("Running every benchmark; this takes about a minute.\n");
  std::fflush(stdout);
  std::string list = Run(kBench + "list_build_bench");
  std::string local = Run(kBench + "console_idle_bench </dev/null");
  std::string remote = Run(kBench + "remote_session_bench 1000000 5 </dev/null");
  std::string calls = Run(kBench + "call_bench 100 10 </dev/null");
  double door_start_ms, bare_start_ms;
  StartUp(door_start_ms, bare_start_ms);

  double cat_s = Number(list, R"(cat of all listings\s+([0-9.]+))");
  double door_s = Number(list, R"(door, key to completed\s+([0-9.]+))");
  double peak_mb = Number(list, R"(door peak memory\s+([0-9.]+))");
  double local_cpu = Number(local, R"(idle at a prompt: ([0-9.]+)%)");
  double local_wakeups = Number(local, R"(idle at a prompt: ([0-9.]+) wake-ups)");
  double local_key = Number(local, R"(median ([0-9.]+) ms)");
  double local_worst = Number(local, R"(worst ([0-9.]+) ms)");
  double pty_chars = Number(remote, R"(to a pty caller: ([0-9.]+) characters)");
  double telnet_chars = Number(remote, R"(telnet caller on a pty: ([0-9.]+) characters)");
  double remote_cpu = Number(remote, R"(idle at a prompt: ([0-9.]+)%)");
  double remote_wakeups = Number(remote, R"(idle at a prompt: ([0-9.]+) wake-ups)");
  double remote_key = Number(remote, R"(menu in ([0-9.]+) ms)");
  double paste_ms = Number(remote, R"(at the menu answered in ([0-9.]+) ms)");
  double call_median = Number(calls, R"(one call at a time \(\d+ calls\): median ([0-9.]+) ms)");
  double call_worst = Number(calls, R"(one call at a time \(\d+ calls\): median [0-9.]+ ms, worst ([0-9.]+) ms)");
  double pool_median = Number(calls, R"(calls at once: median ([0-9.]+) ms)");
  double pool_worst = Number(calls, R"(calls at once: median [0-9.]+ ms, worst ([0-9.]+) ms)");
  double call_idle = Number(calls, R"(idle calls at the banner: ([0-9.]+)% CPU per call)");

  char buf[2][64];
  std::vector<Row> rows;
  auto fmt = [&](int i, const char* f, double v) {
    std::snprintf(buf[i], sizeof buf[i], f, v);
    return std::string(buf[i]);
  };
  rows.push_back({"list build, 255 areas x 4,000 entries", fmt(0, "%.3f s", door_s), "cat " + fmt(1, "%.3f s", cat_s),
                  door_s / cat_s, "at most 3"});
  rows.push_back({"door's peak memory during the build", fmt(0, "%.1f MB", peak_mb), "aim 16 MB", peak_mb / 16,
                  "at most 1"});
  rows.push_back({"start-up to the first prompt", fmt(0, "%.1f ms", door_start_ms),
                  "bare process " + fmt(1, "%.1f ms", bare_start_ms), door_start_ms / bare_start_ms, "-"});
  rows.push_back({"text to a pty caller", fmt(0, "%.0f chars/s", pty_chars), "aim 100,000 chars/s",
                  pty_chars / 100000, "at least 1"});
  rows.push_back({"text to a telnet caller (on a pty)", fmt(0, "%.0f chars/s", telnet_chars),
                  "raw pty " + fmt(1, "%.0f chars/s", pty_chars), telnet_chars / pty_chars, "-"});
  rows.push_back({"idle CPU at a prompt, local session", fmt(0, "%.3f %%", local_cpu), "aim 0.1 %",
                  local_cpu / 0.1, "at most 1"});
  rows.push_back({"idle CPU at a prompt, remote session", fmt(0, "%.3f %%", remote_cpu), "aim 0.1 %",
                  remote_cpu / 0.1, "at most 1"});
  rows.push_back({"wake-ups at an idle prompt, local session", fmt(0, "%.2f /s", local_wakeups), "aim 2 /s",
                  local_wakeups / 2, "at most 1"});
  rows.push_back({"wake-ups at an idle prompt, remote session", fmt(0, "%.2f /s", remote_wakeups), "aim 2 /s",
                  remote_wakeups / 2, "at most 1"});
  rows.push_back({"key to echo, local terminal (median)", fmt(0, "%.2f ms", local_key),
                  "worst " + fmt(1, "%.2f ms", local_worst) + ", aim 5 ms", local_worst / 5, "at most 1"});
  rows.push_back({"key to answer, remote caller", fmt(0, "%.1f ms", remote_key), "aim 5 ms", remote_key / 5,
                  "at most 1"});
  rows.push_back({"3,000 pasted bytes taken at a prompt, pty", fmt(0, "%.1f ms", paste_ms), "aim 50 ms",
                  paste_ms / 50, "at most 1"});
  rows.push_back({"call accepted to banner, 100 one at a time (median)", fmt(0, "%.1f ms", call_median),
                  "worst " + fmt(1, "%.1f ms", call_worst) + ", aim 20 ms", call_median / 20, "at most 1"});
  rows.push_back({"call accepted to banner, 32 at once (worst)", fmt(0, "%.1f ms", pool_worst),
                  "median " + fmt(1, "%.1f ms", pool_median) + ", aim 50 ms", pool_worst / 50, "at most 1"});
  rows.push_back({"idle CPU of a call at the banner, 32 calls", fmt(0, "%.4f %%", call_idle), "aim 0.01 % per call",
                  call_idle / 0.01, "at most 1"});

  std::printf("\n| figure | measured | against | ratio | aim |\n|---|---|---|---|---|\n");
  bool all_found = true;
  for (const Row& r : rows) {
    std::printf("| %s | %s | %s | %.2f | %s |\n", r.figure.c_str(), r.measured.c_str(), r.reference.c_str(), r.ratio,
                r.aim.c_str());
    all_found = all_found && r.ratio >= 0;
  }
  if (!all_found) {
    std::printf("\nA benchmark gave no figure; its own output:\n%s\n%s\n%s\n%s\n", list.c_str(), local.c_str(),
                remote.c_str(), calls.c_str());
    return 1;
  }
  return 0;
}
