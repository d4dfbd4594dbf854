// The rule that keeps the floors (docs/DESIGN.md), read from the includes in
// the tree: a unit includes its own floor and the floors below it, never one
// above; no unit of the door includes tools/ or call/; call/ never includes
// session/ or console/; and no two units include each other, but for the
// few pairs that use each other by the door's plan. A unit is a
// header and its source (foo.h, foo.cc); tests and benchmarks may include
// anything and are not read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// From the bottom up.
constexpr std::string_view kFloors[] = {"platform", "runtime", "hostdata", "environment", "console", "session"};

// Helpers that live in a higher folder and that a lower floor uses by the
// door's own plan. Each may be included from `from` and the floors above it.
struct Placement {
  std::string_view header;
  std::string_view from;
};
constexpr Placement kPlacements[] = {
    // The clock, date, number-text and environment helpers: the drop file,
    // the logs, the switch file's PATH search and the console use them.
    {"session/clock_text.h", "environment"},
    // The speaker alarms of the installation report and the logs.
    {"session/alarms.h", "environment"},
    // The local screen: the logs' captures and announcements, the
    // installation report.
    {"console/local_screen.h", "environment"},
    // The session clock's ClockSeconds (the made-up drop file's logon time)
    // and MinutesLeft (the logon announcement).
    {"console/session_clock.h", "environment"},
};

using Pair = std::pair<std::string_view, std::string_view>;

// Pairs of units that use each other by the door's own plan, each for a
// reason of its own. Nothing else may include back what includes it.
constexpr Pair kMutualUses[] = {
    // The key wait runs the session clock's checks, whose ends speak to
    // the caller and hang the line up.
    {"console/console_io", "console/session_clock"},
    // The screen capture's copy for the caller goes out through the
    // console, and the console reads the prompt off the screen for the
    // journal's end line.
    {"console/console_io", "console/local_screen"},
    // The screen capture goes to the private log, and the log's start-up
    // complaint pauses on the local screen.
    {"console/local_screen", "environment/logs"},
    // The machine is built of its parts, and each part is a device on the
    // machine that holds it (its clock, drives, ports and screen).
    {"platform/dos_files", "platform/machine"},
    {"platform/keyboard", "platform/machine"},
    {"platform/machine", "platform/program_exec"},
    {"platform/machine", "platform/serial_hardware"},
    // The run time's System unit in two files: a run starts the file
    // settings afresh, and a checked file step raises its run-time error.
    {"runtime/files", "runtime/system"},
};

struct Source {
  std::string path;  // from the top of the tree: "hostdata/quern.cc"
  std::vector<std::string> includes;
};

std::string FolderOf(std::string_view path) { return std::string(path.substr(0, path.find('/'))); }

std::string UnitOf(std::string_view path) {
  std::size_t dot = path.rfind('.');
  return std::string(path.substr(0, dot));
}

int FloorOf(std::string_view folder) {
  for (std::size_t i = 0; i < std::size(kFloors); ++i)
    if (kFloors[i] == folder) return static_cast<int>(i);
  return -1;
}

bool Listed(std::span<const Pair> list, std::string_view a, std::string_view b) {
  return std::find(list.begin(), list.end(), Pair{a, b}) != list.end();
}

// Every header and source of the door's folders, tools/ and call/, tests
// left out.
std::vector<Source> ReadSources() {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Source> sources;
  std::filesystem::path top(LISTARA_SOURCE_DIR);
  std::vector<std::string> folders(std::begin(kFloors), std::end(kFloors));
  folders.insert(folders.end(), {"tools", "call"});
  for (const std::string& folder : folders) {
    if (!std::filesystem::is_directory(top / folder)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top / folder)) {
      std::string path = std::filesystem::relative(entry.path(), top).generic_string();
      if (!entry.is_regular_file() || !(path.ends_with(".h") || path.ends_with(".cc")) || path.ends_with("_test.cc"))
        continue;
      Source source{path, {}};
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, include)) source.includes.push_back(m[1]);
      }
      sources.push_back(std::move(source));
    }
  }
  std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
  return sources;
}

TEST(Floors, NoUnitIncludesAFloorAboveItsOwn) {
  std::vector<Source> sources = ReadSources();
  ASSERT_GT(sources.size(), 100u);
  for (const Source& source : sources) {
    std::string from = FolderOf(source.path);
    int floor = FloorOf(from);
    for (const std::string& header : source.includes) {
      std::string to = FolderOf(header);
      if (floor >= 0 && (to == "tools" || to == "call"))
        ADD_FAILURE() << source.path << " includes " << header << ": the door's units never include " << to << "/";
      if (from == "call" && (to == "session" || to == "console"))
        ADD_FAILURE() << source.path << " includes " << header << ": call/ never includes " << to << "/";
      if (floor < 0 || FloorOf(to) <= floor) continue;
      bool placed = std::any_of(std::begin(kPlacements), std::end(kPlacements), [&](const Placement& p) {
        return p.header == header && floor >= FloorOf(p.from);
      });
      if (placed) continue;
      ADD_FAILURE() << source.path << " includes " << header << ", which is a floor above " << from << "/";
    }
  }
}

TEST(Floors, NoTwoUnitsIncludeEachOther) {
  std::map<std::string, std::set<std::string>> uses;  // unit -> units it includes
  for (const Source& source : ReadSources()) {
    std::string unit = UnitOf(source.path);
    for (const std::string& header : source.includes)
      if (UnitOf(header) != unit) uses[unit].insert(UnitOf(header));
  }
  for (const auto& [unit, used] : uses) {
    for (const std::string& other : used) {
      auto back = uses.find(other);
      if (other <= unit || back == uses.end() || !back->second.contains(unit)) continue;
      if (Listed(kMutualUses, unit, other)) continue;
      ADD_FAILURE() << unit << " and " << other << " include each other";
    }
  }
}

}  // namespace
