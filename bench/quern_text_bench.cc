// Reads 255 listings of 4,000 entries each through QuernText, the way the
// list builder does, and compares the time with cat reading the same files.
// Usage: quern_text_bench [DIR]  (the files are made in a temporary
// directory unless DIR already holds them).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostdata/quern.h"
#include "platform/machine.h"
#include "platform/sim_machine.h"

// Times QuernText reading every listing line by line against a spawned cat over the same files,
// and prints the best time of each with their ratio. main makes the listings if the last one is
// absent, runs cat once without keeping its time, then takes both times in turn for three rounds.
// MakeListings and both timers get their file names from ListingName, so a change of naming
// belongs there alone.
extern char** environ;

namespace {

constexpr int kAreas = 255;
constexpr int kEntries = 4000;

std::string ListingName(int area) { return "SFFILES." + std::to_string(area); }

void MakeListings(const std::filesystem::path& dir) {
  for (int area = 1; area <= kAreas; ++area) {
    std::ofstream out(dir / ListingName(area), std::ios::binary);
    out << "Files of area " << area << "\r\n\r\n";
    for (int n = 0; n < kEntries; ++n) {
      char line[160];
      // An entry comes to 78 bytes at most, so the buffer never cuts off the CR LF that ends it.
      // The hex escape stops at the m, which is no hex digit.
      std::snprintf(line, sizeof line, "FILE%04d.ZIP  %7d  03-15-94  A description of file %d in area %d\x02more\r\n",
                    n, n * 37 % 999999, n, area);
      out << line;
    }
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double TimeCat(const std::filesystem::path& dir) {
  std::vector<std::string> names = {"cat"};
  for (int area = 1; area <= kAreas; ++area) names.push_back((dir / ListingName(area)).string());
  std::vector<char*> argv;
  // These pointers lead into the strings of names, which must stay unchanged until the spawn.
  for (std::string& s : names) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The clock starts before the spawn, so cat's figure includes making its process.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return Seconds(start);
}

double TimeQuern(const std::filesystem::path& dir, long& lines) {
  platform::SimMachine machine(platform::SimOptions{.host_cwd = dir.string()});
  platform::SetMachine(&machine);
  hostdata::ResetQuernSettings();
  // Counting starts over in each round, so main prints the lines of one round, not the sum of
  // three. The generator writes 4,002 lines per area, a heading and a blank line before the
  // entries, or 1,020,510 in all.
  lines = 0;
  auto start = std::chrono::steady_clock::now();
  for (int area = 1; area <= kAreas; ++area) {
    hostdata::QuernText listing;
    listing.Init();
    listing.Open(ListingName(area), 0, hostdata::OpenReadShared);
    runtime::ShortText line;
    while (!listing.AtEnd()) {
      listing.ReadLine(line);
      ++lines;
    }
    listing.Close();
    listing.Done();
  }
  double took = Seconds(start);
  platform::SetMachine(nullptr);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "listara-quern-bench";
  std::filesystem::create_directories(dir);
  if (!std::filesystem::exists(dir / ListingName(kAreas))) MakeListings(dir);
  TimeCat(dir);  // warm the page cache
  double cat = 1e9, quern = 1e9;
  long lines = 0;
  for (int round = 0; round < 3; ++round) {
    cat = std::min(cat, TimeCat(dir));
    quern = std::min(quern, TimeQuern(dir, lines));
  }
  std::printf("cat: %.3f s   QuernText: %.3f s (%ld lines)   ratio %.2f\n", cat, quern, lines, quern / cat);
  return 0;
}
