// The list build on a big file base: 255 areas of 4,000 entries each. The
// time from the caller's key to "PROCESS: Completed" is set against `cat`
// of all the listings into one file, in the same run, and the door's peak
// memory is reported. Aims: at most 3 times cat, at most 16 MB.
//   list_build_bench [areas] [entries]
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "tests/support/door_process.h"
#include "tests/support/sim_harness.h"
#include "tools/bbs_writer.h"

namespace {


double TimeCat(const std::string& root, int areas, const std::string& out) {
  std::vector<std::string> words = {"cat"};
  for (int a = 1; a <= areas; ++a) words.push_back(root + "/FILES/A" + std::to_string(a) + "/SFFILES.BBS");
  double start = bench::NowMs() / 1000.0;
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* f = std::freopen(out.c_str(), "w", stdout);
    (void)f;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execvp("cat", argv.data());
    ::_exit(127);
  }
  int status;
  ::waitpid(pid, &status, 0);
  return bench::NowMs() / 1000.0 - start;
}

}  // namespace

int main(int argc, char** argv) {
  // The doors measured keep no journal (unless asked): its lines would run into the figures.
  ::setenv("LISTARA_JOURNAL", "", 0);
  int areas = argc > 1 ? std::atoi(argv[1]) : 255;
  int entries = argc > 2 ? std::atoi(argv[2]) : 4000;
  testing_support::TempDir dir;
  bbsfiles::WriteBigBbs(dir.path(), areas, entries);

  double cat_s = TimeCat(dir.path(), areas, dir.Join("all.txt"));
  // Five rounds each, keeping the best, so that a cold cache or a busy
  // machine favours neither side.
  for (int round = 1; round < 5; ++round) cat_s = std::min(cat_s, TimeCat(dir.path(), areas, dir.Join("all.txt")));

  double best_door = 1e9;
  long peak_kb = 0;
  for (int round = 0; round < 5; ++round) {
    testing_support::DoorOptions options;
    options.binary = std::string(LISTARA_BIN_DIR) + "/listara";
    options.cwd = dir.Join("DOOR");
    options.args = {"/NOLOG"};
    options.env = {"LISTARA_DRIVE_C=" + dir.path()};
    testing_support::DoorProcess door(options);
    door.WaitFor("Press any key to continue...");
    door.Send(" ");
    door.WaitFor("ENTER CHOICE [1 2 ? Q]? ");
    double start = bench::NowMs() / 1000.0;
    door.Send("1");
    if (!door.WaitFor("PROCESS: Completed", 600000)) {
      std::fprintf(stderr, "the door did not finish the list\n");
      return 1;
    }
    best_door = std::min(best_door, bench::NowMs() / 1000.0 - start);
    door.WaitFor("Should I PKZIP the file? [Y/n] ");
    door.Send("n");
    door.WaitFor("ENTER CHOICE [1 2 ? Q]? ");
    door.Send("Q");
    door.Finish();
    peak_kb = std::max(peak_kb, door.PeakKilobytes());
  }
  std::printf("list build, %d areas x %d entries\n", areas, entries);
  std::printf("  cat of all listings     %8.3f s\n", cat_s);
  std::printf("  door, key to completed  %8.3f s\n", best_door);
  std::printf("  ratio door / cat        %8.2f   (aim: at most 3)\n", best_door / cat_s);
  std::printf("  door peak memory        %8.1f MB (aim: at most 16)\n", peak_kb / 1024.0);
  return 0;
}
