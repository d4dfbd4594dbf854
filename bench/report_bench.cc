// The one performance report: runs every benchmark of the door in this one
// run and prints their figures side by side, each against the reference
// measured in the same run (cat for the list build and for the banner's
// bytes, a bare process start for the door's start-up, each line's own
// rate for the text sent on it, sz run directly for a download) or
// against its aim; listara-call's calls, and a BBS in DOSBox behind it,
// against their aims. The idle benchmarks run beside the others.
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
#include "tests/support/dosbox_bbs.h"
#include "tests/support/sim_harness.h"
#include "tools/bbs_writer.h"

namespace {

using bench::NowMs;

// LISTARA_BIN_DIR is set when the program is built, so the benchmarks are found whatever directory
// the report is started from. The closing slash lets callers append a bare program name.
const std::string kBench = std::string(LISTARA_BIN_DIR) + "/bench/";


// Runs a benchmark and gives what it printed.
std::string Run(const std::string& command) {
  // Stays empty when popen fails. Number then finds nothing in it and answers -1, which is how a
  // benchmark that could not be started shows up in main.
  std::string out;
  // The command goes through the shell, which is what makes the "</dev/null" in main's command
  // lines work. Reading goes on until the benchmark closes its output, so Run blocks until then
  // and two calls of Run never overlap.
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    ::pclose(p);
  }
  return out;
}

// Gives the first capture group of the first match as a number. The patterns are tied to the exact
// wording the benchmarks print: change a printf there and the figure here turns into -1.
double Number(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (std::regex_search(text, m, std::regex(pattern)) && m.size() > 1) return std::atof(m[1].str().c_str());
  // No real figure can be mistaken for this: the groups take digits and points only, so a minus
  // sign is never captured.
  return -1;
}

// From the door's start to its first prompt on the demo BBS, and a bare
// process start (true) as the reference; the best of five of each.
void StartUp(double& door_ms, double& bare_ms) {
  // Made once, outside the loop, so all five rounds start the door on the same demo BBS.
  testing_support::TempDir dir;
  bbsfiles::WriteDemoBbs(dir.path());
  // Larger than any real time, so that the first round measured replaces it in std::min.
  door_ms = bare_ms = 1e9;
  for (int round = 0; round < 5; ++round) {
    // Taken before the fork, so the reference holds the whole life of a process: fork, exec, exit
    // and the parent's wait.
    double start = NowMs();
    pid_t pid = ::fork();
    // _exit is reached only when the exec fails. It ends the child without flushing the stdio
    // buffers copied from the parent, which exit would write a second time.
    if (pid == 0) {
      ::execl("/bin/true", "true", nullptr);
      ::_exit(127);
    }
    ::waitpid(pid, nullptr, 0);
    bare_ms = std::min(bare_ms, NowMs() - start);

    // The options are put together before the clock is restarted, so that building them is not
    // charged to the door.
    testing_support::DoorOptions options;
    options.cwd = dir.Join("DOOR");
    options.args = {"/NOLOG"};
    options.env = {"LISTARA_DRIVE_C=" + dir.path()};
    start = NowMs();
    testing_support::DoorProcess door(options);
    // A round in which the prompt never came is left out of the minimum, instead of counting its
    // time-out as a start-up time.
    if (door.WaitFor("Press any key to continue...")) door_ms = std::min(door_ms, NowMs() - start);
    // The time is already taken, so how the door ends has no part in the figure.
    door.Signal(SIGKILL);
  }
}

// One line of the final table. Only ratio is a number the program works with: below zero it marks
// a figure that was not found. The aim is text for the reader and is not compared with the ratio,
// so a missed aim does not change the exit status.
struct Row {
  std::string figure;
  std::string measured;
  std::string reference;
  double ratio;
  std::string aim;
};

// A benchmark started now and read when its figures are wanted: the idle
// ones wait for a minute of quiet each, and cost the others nothing while
// they wait, so they run beside them.
class Background {
 public:
  // popen returns as soon as the command is started, so the constructor does not wait. What the
  // benchmark prints stays in the pipe until Output reads it.
  explicit Background(const std::string& command) : pipe_(::popen(command.c_str(), "r")) {}
  // Blocks until the benchmark has ended, then collects its process with pclose.
  std::string Output() {
    if (pipe_ == nullptr) return {};
    std::string out;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe_)) > 0) out.append(chunk, n);
    ::pclose(pipe_);
    // Marks the stream as closed, so a second call returns an empty string and does not touch it
    // again.
    pipe_ = nullptr;
    return out;
  }

 private:
  // Owned by this object and closed by Output, not by a destructor, so each Background needs its
  // one call of Output.
  FILE* pipe_;
};

}  // namespace

// Starts the idle benchmarks in the background, runs the timed ones one after another, then
// collects the idle output, picks the figures out of the texts and prints them as a table. Returns
// 1 when a row has a negative ratio, otherwise 0.
int main() {
  // The doors measured keep no journal (unless asked): its lines would run into the figures.
  ::setenv("LISTARA_JOURNAL", "", 0);
  std::printf("Running every benchmark; this takes about a minute and a half.\n");
  // Without this the line would sit in the buffer until the end whenever the output goes to a file
  // or a pipe.
  std::fflush(stdout);
  // An idle door wakes about once a minute: the idle figures take a minute each.
  const std::string idle_seconds = "60";
  Background doors(kBench + "idle_doors_bench 50 " + idle_seconds + " </dev/null");
  Background local_idle(kBench + "console_idle_bench " + idle_seconds + " </dev/null");
  // The same program runs twice, with opposite parts switched off: here 0 characters leaves out
  // text and start-up, and further down 0 seconds leaves out the idle part.
  Background remote_idle(kBench + "remote_session_bench 0 " + idle_seconds + " </dev/null");
  ::sleep(3);  // the fifty doors start before anything is timed
  std::string list = Run(kBench + "list_build_bench");
  std::string text = Run(kBench + "remote_session_bench 1000000 0 </dev/null");
  std::string zmodem = Run(kBench + "zmodem_download_bench </dev/null");
  std::string calls = Run(kBench + "call_bench 100 10 </dev/null");
  // A BBS in DOSBox behind listara-call; without dosbox, no such rows.
  bool have_dosbox = testing_support::DosBoxBbs::Available();
  // Left empty without DOSBox. The rows that would read it are skipped below.
  std::string emulator = have_dosbox ? Run(kBench + "emulator_call_bench 3 5 </dev/null") : "";
  double door_start_ms, bare_start_ms;
  StartUp(door_start_ms, bare_start_ms);
  // Collected last, because each call waits for its benchmark to end and would hold up the timed
  // ones.
  std::string local = local_idle.Output();
  std::string remote = remote_idle.Output();
  std::string fifty = doors.Output();

  double cat_s = Number(list, R"(cat of all listings\s+([0-9.]+))");
  double door_s = Number(list, R"(door, key to completed\s+([0-9.]+))");
  double peak_mb = Number(list, R"(door peak memory\s+([0-9.]+))");
  // This pattern and the next begin with the same words; what follows the number tells them apart.
  // In "idle at a prompt: 0.0012% of one core" only the first matches, in "idle at a prompt: 0.033
  // wake-ups" only the second.
  double local_cpu = Number(local, R"(idle at a prompt: ([0-9.]+)%)");
  double local_wakeups = Number(local, R"(idle at a prompt: ([0-9.]+) wake-ups)");
  double local_key = Number(local, R"(median ([0-9.]+) ms)");
  double local_worst = Number(local, R"(worst ([0-9.]+) ms)");
  double remote_cpu = Number(remote, R"(idle at a prompt: ([0-9.]+)%)");
  double remote_wakeups = Number(remote, R"(idle at a prompt: ([0-9.]+) wake-ups)");
  double remote_key = Number(remote, R"(menu in ([0-9.]+) ms)");
  double paste_ms = Number(remote, R"(at the menu answered in ([0-9.]+) ms)");
  double zmodem_mb = Number(zmodem, R"(Zmodem of a ([0-9.]+) MB list)");
  double zmodem_door_s = Number(zmodem, R"(telnet line ([0-9.]+) s)");
  double zmodem_sz_s = Number(zmodem, R"(sz directly ([0-9.]+) s)");
  double capture_per_mb = Number(zmodem, R"(bytes, ([0-9.]+) bytes per MB)");
  // The byte count in brackets is matched but not captured: "(1500 bytes, socket): 4.20 ms" gives
  // 4.20.
  double banner_ms = Number(text, R"(banner's last byte \([0-9]+ bytes, socket\): ([0-9.]+) ms)");
  double cat_banner_ms = Number(text, R"(cat of its bytes: ([0-9.]+) ms)");
  double doors_cpu = Number(fifty, R"(: ([0-9.]+)% of one core in all)");
  double doors_wakeups = Number(fifty, R"(: ([0-9.]+) wake-ups per second in all)");
  double doors_worst = Number(fifty, R"(the most ([0-9.]+))");
  double doors_pss = Number(fifty, R"(PSS ([0-9.]+) MB in all)");
  double door_rss = Number(fifty, R"(RSS ([0-9.]+) MB each)");
  double call_median = Number(calls, R"(one call at a time \(\d+ calls\): median ([0-9.]+) ms)");
  // Median and worst stand on one line, so this pattern has to step over the median to capture the
  // worst.
  double call_worst = Number(calls, R"(one call at a time \(\d+ calls\): median [0-9.]+ ms, worst ([0-9.]+) ms)");
  double pool_median = Number(calls, R"(calls at once: median ([0-9.]+) ms)");
  double pool_worst = Number(calls, R"(calls at once: median [0-9.]+ ms, worst ([0-9.]+) ms)");
  double call_idle = Number(calls, R"(idle calls at the banner: ([0-9.]+)% CPU per call)");

  // One slot for each formatted value in a row, three at most. fmt returns a copy, so the next row
  // can use the slots again.
  char buf[3][96];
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
  rows.push_back({"remote start-up to the banner's last byte, socket", fmt(0, "%.2f ms", banner_ms),
                  "cat of its bytes " + fmt(1, "%.2f ms", cat_banner_ms), banner_ms / cat_banner_ms, "at most 2"});
  // Each line's text against that line's own rates; the telnet socket is
  // the same socket, its bytes coded on the door's side only.
  for (const char* line : {"pty", "socket", "telnet socket"}) {
    // The benchmark prints no raw rates for the telnet socket, so that row is set against the
    // plain socket's.
    std::string raw = std::string(line) == "pty" ? "pty" : "socket";
    double block = Number(text, "raw " + raw + R"(, 4 KB writes: ([0-9.]+) bytes)");
    double single = Number(text, "raw " + raw + R"(, 1-byte writes: ([0-9.]+) bytes)");
    // "to a " directly before the name keeps "socket" from matching the "telnet socket" line.
    double quiet = Number(text, std::string("to a ") + line + R"( caller, keyboard on /dev/null: ([0-9.]+) char)");
    double live = Number(text, std::string("to a ") + line + R"( caller, keyboard a live pipe: ([0-9.]+) char)");
    // The benchmark prints 0 for a rate when a run went wrong. The test avoids dividing by that,
    // or by a -1, and marks the row as without a figure.
    rows.push_back({std::string("text to a ") + line + " caller", fmt(0, "%.2f M chars/s", quiet / 1e6),
                    "4 KB writes " + fmt(1, "%.1f M/s", block / 1e6) + ", 1-byte writes " +
                        fmt(2, "%.2f M/s", single / 1e6),
                    block > 0 ? quiet / block : -1, "at least 0.5"});
    rows.push_back({std::string("  the same, local keyboard a live pipe"), fmt(0, "%.2f M chars/s", live / 1e6),
                    "keyboard on /dev/null " + fmt(1, "%.2f M chars/s", quiet / 1e6), quiet > 0 ? live / quiet : -1,
                    "at least 0.9"});
  }
  rows.push_back({"idle CPU at a prompt, local session", fmt(0, "%.4f %%", local_cpu), "aim 0.005 %",
                  local_cpu / 0.005, "at most 1"});
  rows.push_back({"idle CPU at a prompt, remote session", fmt(0, "%.4f %%", remote_cpu), "aim 0.005 %",
                  remote_cpu / 0.005, "at most 1"});
  rows.push_back({"wake-ups at an idle prompt, local session", fmt(0, "%.3f /s", local_wakeups), "aim 0.05 /s",
                  local_wakeups / 0.05, "at most 1"});
  rows.push_back({"wake-ups at an idle prompt, remote session", fmt(0, "%.3f /s", remote_wakeups), "aim 0.05 /s",
                  remote_wakeups / 0.05, "at most 1"});
  // 50 x 0.005 is the 0.25 divided by here; in the next row 50 x 0.05 gives 2.5.
  rows.push_back({"50 idle doors: CPU in all", fmt(0, "%.4f %%", doors_cpu), "aim 50 x 0.005 %", doors_cpu / 0.25,
                  "at most 1"});
  rows.push_back({"50 idle doors: wake-ups in all", fmt(0, "%.2f /s", doors_wakeups),
                  "aim 50 x 0.05 /s; the most of one " + fmt(1, "%.3f /s", doors_worst), doors_wakeups / 2.5,
                  "at most 1"});
  // PSS divides each shared page among the processes that map it, while resident size counts it in
  // full for each. The ratio shows how much the doors share: 50 MB in all against 50 x 4 MB gives
  // 0.25.
  rows.push_back({"50 idle doors: memory as shared out (PSS) in all", fmt(0, "%.1f MB", doors_pss),
                  "50 x a door's resident " + fmt(1, "%.2f MB", door_rss), door_rss > 0 ? doors_pss / (50 * door_rss) : -1,
                  "-"});
  // The median is shown as the figure, but the ratio is taken from the worst key: a worst of 4 ms
  // gives 0.80.
  rows.push_back({"key to echo, local terminal (median)", fmt(0, "%.2f ms", local_key),
                  "worst " + fmt(1, "%.2f ms", local_worst) + ", aim 5 ms", local_worst / 5, "at most 1"});
  rows.push_back({"key to answer, remote caller", fmt(0, "%.1f ms", remote_key), "aim 5 ms", remote_key / 5,
                  "at most 1"});
  rows.push_back({"3,000 pasted bytes taken at a prompt, pty", fmt(0, "%.1f ms", paste_ms), "aim 50 ms",
                  paste_ms / 50, "at most 1"});
  std::string zmodem_figure = "Zmodem of a " + fmt(0, "%.0f MB", zmodem_mb) + " list over TCP, telnet line";
  // Turned round compared with the other timed rows: the reference is divided by the door's time,
  // so higher is better. 0.9 s directly against 1.0 s through the door gives 0.90.
  rows.push_back({zmodem_figure, fmt(0, "%.3f s", zmodem_door_s), "sz directly " + fmt(1, "%.3f s", zmodem_sz_s),
                  zmodem_sz_s / zmodem_door_s, "at least 0.9"});
  rows.push_back({"screen capture per MB downloaded", fmt(0, "%.0f bytes", capture_per_mb), "aim 1,024 bytes",
                  capture_per_mb / 1024, "at most 1"});
  // Judged by the median, while the next row, with 32 calls at once, is judged by the worst.
  rows.push_back({"call accepted to banner, 100 one at a time (median)", fmt(0, "%.1f ms", call_median),
                  "worst " + fmt(1, "%.1f ms", call_worst) + ", aim 20 ms", call_median / 20, "at most 1"});
  rows.push_back({"call accepted to banner, 32 at once (worst)", fmt(0, "%.1f ms", pool_worst),
                  "median " + fmt(1, "%.1f ms", pool_median) + ", aim 50 ms", pool_worst / 50, "at most 1"});
  rows.push_back({"idle CPU of a call at the banner, 32 calls", fmt(0, "%.4f %%", call_idle), "aim 0.01 % per call",
                  call_idle / 0.01, "at most 1"});
  // Without this test the empty output would give -1 for every figure, and a machine without
  // DOSBox would fail the whole report.
  if (have_dosbox) {
    double request_ms = Number(emulator, R"(request to the door's banner:\s+median\s+[0-9.]+ ms, worst\s+([0-9.]+) ms)");
    double request_median = Number(emulator, R"(request to the door's banner:\s+median\s+([0-9.]+) ms)");
    double back_ms = Number(emulator, R"(to the BBS's next text:\s+median\s+[0-9.]+ ms, worst\s+([0-9.]+) ms)");
    double back_median = Number(emulator, R"(to the BBS's next text:\s+median\s+([0-9.]+) ms)");
    double waiting = Number(emulator, R"(batch file waits \(%\):\s+median\s+[0-9.]+ %, worst\s+([0-9.]+) %)");
    rows.push_back({"BBS in DOSBox: its request to the door's banner (worst of 3)", fmt(0, "%.0f ms", request_ms),
                    "median " + fmt(1, "%.0f ms", request_median) + ", aim 500 ms", request_ms / 500, "at most 1"});
    rows.push_back({"BBS in DOSBox: Q in the door to the BBS's next text (worst of 3)", fmt(0, "%.0f ms", back_ms),
                    "median " + fmt(1, "%.0f ms", back_median) + ", aim 1000 ms", back_ms / 1000, "at most 1"});
    rows.push_back({"BBS in DOSBox: DOSBox's CPU while its batch file waits (worst)", fmt(0, "%.2f %%", waiting),
                    "aim 3 % of a core", waiting / 3, "at most 1"});
  }

  std::printf("\n| figure | measured | against | ratio | aim |\n|---|---|---|---|---|\n");
  bool all_found = true;
  for (const Row& r : rows) {
    // Small ratios keep two figures that count.
    std::printf(r.ratio < 0.1 ? "| %s | %s | %s | %.4f | %s |\n" : "| %s | %s | %s | %.2f | %s |\n", r.figure.c_str(),
                r.measured.c_str(), r.reference.c_str(), r.ratio, r.aim.c_str());
    // A figure of -1 held against a fixed aim gives a negative ratio, such as -1 / 16 for the peak
    // memory, and that is what is caught here.
    all_found = all_found && r.ratio >= 0;
  }
  // The table has been printed by now, so the figures that were found are still shown. The raw
  // outputs follow, to show which benchmark failed or changed its wording.
  if (!all_found) {
    std::printf("\nA benchmark gave no figure; its own output:\n%s\n%s\n%s\n%s\n%s\n%s\n%s\n%s\n", list.c_str(),
                text.c_str(), local.c_str(), remote.c_str(), fifty.c_str(), zmodem.c_str(), calls.c_str(),
                emulator.c_str());
    return 1;
  }
  return 0;
}
