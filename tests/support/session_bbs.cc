#include "tests/support/session_bbs.h"

#include <time.h>

#include <filesystem>

#include "tests/support/door_prompts.h"

namespace testing_support {
namespace {

using bbsfiles::AreaRecord;
using bbsfiles::EntryLine;

const char* const kCrLf = "\r\n";

std::string Lines(const std::vector<std::string>& lines, bool final_line_end = true) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || final_line_end) out += kCrLf;
  }
  return out;
}

int SecondsOfDayNow() {
  time_t now = ::time(nullptr);
  tm local;
  ::localtime_r(&now, &local);
  return (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
}

}  // namespace

SessionBbs::SessionBbs(int security_level, int node, std::uint16_t all_areas_level)
    : door_dir(dir.Join("DOOR")), level_(security_level), node_(node) {
  std::string areas;
  // 1: a plain listing with header lines, a blank line between entries and
  // a description in three parts.
  areas += AreaRecord({10, "PLAIN AREA", "C:\\FILES\\ONE", false, false, false}, '\x55');
  dir.Write("FILES/ONE/SFFILES.BBS",
            Lines({"  Plain area listing", "",
                   EntryLine("ARJ250.EXE", 123456, "03-15-94", {"Archiver"}),
                   EntryLine("OLD.ZIP", 4096, "03-14-94", {"Old file"}), "",
                   EntryLine("NEW.ZIP", 20000, "12-01-94", {"Part one", "Part two", "Part three   "}) + "   ",
                   EntryLine("Y2K.ZIP", 1000, "01-15-00", {"Next century"})}));
  // 2: above the caller's level: hidden.
  areas += AreaRecord({60, "HIDDEN HIGH", "C:\\FILES\\HIGH", false, false, false});
  dir.Write("FILES/HIGH/SFFILES.BBS", Lines({EntryLine("SECRET.ZIP", 1000, "03-15-94", {"x"})}));
  // 3: for all callers despite its level; its only entry is its last line.
  areas += AreaRecord({500, "ALL CALLERS", "C:\\FILES\\ALL\\", true, false, false});
  dir.Write("FILES/ALL/SFFILES.BBS", Lines({"All callers", EntryLine("FREE.ZIP", 2000, "06-30-95", {"Free"})}, false));
  // 4: exact level 20: hidden from 50.
  areas += AreaRecord({20, "EXACT TWENTY", "C:\\FILES\\E20", false, true, false});
  dir.Write("FILES/E20/SFFILES.BBS", Lines({EntryLine("E20.ZIP", 1000, "03-15-94", {"x"})}));
  // 5: exact level 50: seen; header lines only.
  areas += AreaRecord({50, "EXACT FIFTY", "C:\\FILES\\E50", false, true, false});
  dir.Write("FILES/E50/SFFILES.BBS", Lines({"Header only", "-----------"}));
  // 6: a numbered listing in the node's listing directory.
  areas += AreaRecord({10, "NUMBERED LISTING", "C:\\NOWHERE", false, false, true});
  dir.Write("SF/LISTS/SFFILES.6", Lines({EntryLine("NUM.ZIP", 55555, "03-16-94", {"Numbered"})}));
  // 7: a listing of zero bytes.
  areas += AreaRecord({10, "ZERO BYTES", "C:\\FILES\\ZERO", false, false, false});
  dir.Write("FILES/ZERO/SFFILES.BBS", "");
  // 8: a listing that is not there (its directory is).
  areas += AreaRecord({10, "MISSING LISTING", "C:\\FILES\\GONE", false, false, false});
  std::filesystem::create_directories(dir.Join("FILES/GONE"));
  // 9: a Ctrl-Z in the middle ends the listing.
  areas += AreaRecord({10, "CTRL-Z LISTING", "C:\\FILES\\CTLZ", false, false, false});
  dir.Write("FILES/CTLZ/SFFILES.BBS",
            Lines({EntryLine("BEFORE.ZIP", 1000, "03-15-94", {"Kept"})}) + "\x1a" +
                Lines({EntryLine("AFTER.ZIP", 1000, "03-15-94", {"Never read"})}));
  // 10: a name of the full 40 characters, and a line far over 255.
  areas += AreaRecord({10, "FORTY CHARACTERS OF AREA NAME ..........", "C:\\FILES\\LONG", false, false, false});
  dir.Write("FILES/LONG/SFFILES.BBS",
            Lines({EntryLine("LONG.ZIP", 1000, "03-15-94", {std::string(300, 'x') + "TAIL"}),
                   EntryLine("AFTER.ZIP", 1000, "03-17-94", {"After the long one"})}));

  dir.Write("SF/SFFAREA.DAT", areas);
  dir.Write("SF/SFNODE.DAT", bbsfiles::NodeRecord("C:\\SF\\", "C:\\SF\\LISTS"));
  dir.Write("SF/SFSYSTEM.DAT", bbsfiles::SystemRecord(all_areas_level));
  std::filesystem::create_directories(door_dir);
  WriteDrop(Drop());
}

bbsfiles::DropSpec SessionBbs::Drop() const {
  bbsfiles::DropSpec drop;
  drop.user_name = "Test Caller";
  drop.system_path = "C:\\SF\\";
  drop.security_level = level_;
  drop.node = node_;
  drop.ansi = false;
  drop.this_time = 60;
  // Logged on a second ago: the minutes left then read 60 for the next
  // minute, where "now" would give 61 only until the clock ticks.
  drop.time_on = (SecondsOfDayNow() + 86399) % 86400;
  return drop;
}

void SessionBbs::WriteDrop(bbsfiles::DropSpec drop) {
  level_ = drop.security_level;
  node_ = drop.node;
  bbsfiles::WriteHostFile(door_dir + "/SFDOORS.DAT", bbsfiles::DropFile(drop));
}

DoorOptions SessionBbs::Options(std::vector<std::string> extra_args, std::vector<std::string> extra_env) const {
  DoorOptions options;
  options.cwd = door_dir;
  options.args = {"/LOG=C:\\SF\\CALLERS.LOG"};
  options.args.insert(options.args.end(), extra_args.begin(), extra_args.end());
  options.env = {"LISTARA_DRIVE_C=" + dir.path()};
  options.env.insert(options.env.end(), extra_env.begin(), extra_env.end());
  return options;
}

std::vector<std::pair<std::string, std::string>> SessionBbs::HostFiles() const {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    std::string path = entry.path().string();
    if (path.find("/DOOR/") != std::string::npos || path.ends_with(".LOG")) continue;
    files.emplace_back(path, ReadFile(path));
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ExpectedList(const std::string& name) {
  return ReadFile(std::string(LISTARA_SOURCE_DIR) + "/tests/session/expected/" + name);
}

void PassBanner(DoorProcess& door) {
  door.WaitFor(door_prompts::kAnyKey);
  door.Send(" ");
  door.WaitFor(door_prompts::kMenu);
}

}  // namespace testing_support
