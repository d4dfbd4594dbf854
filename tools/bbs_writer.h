// Writers for the host BBS's files, byte for byte as the BBS lays them out:
// area records, node and system records, listing lines, drop files. The
// demo BBS, the tests' fixtures and the benchmarks are all made with them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bbsfiles {

inline constexpr std::size_t kRecordSize = 256;

struct AreaSpec {
  std::int16_t security = 0;
  std::string name;  // at most 40
  std::string path;  // at most 60: the directory holding SFFILES.BBS
  bool all_callers = false;
  bool exact_level = false;
  bool numbered = false;  // the listing is SFFILES.<n> in the node's listing directory
};

// One 256-byte area record. Bytes the door does not read are filled with
// `filler` so that tests can show they are never read.
std::string AreaRecord(const AreaSpec& area, char filler = '\0');
// The first record of the node file: system directory and listing directory.
std::string NodeRecord(std::string_view system_dir, std::string_view listing_dir, char filler = '\0');
// The first record of the system file: the level that sees every area.
std::string SystemRecord(std::uint16_t all_areas_level, char filler = '\0');

// A listing entry line: the name in columns 1-12, the size right-justified
// in 13-21 with a thousands comma, the date MM-DD-YY in 24-31, the
// description from column 34; description parts are joined with byte 2.
std::string EntryLine(std::string_view name, std::uint32_t size, std::string_view date,
                      const std::vector<std::string>& description);

struct DropSpec {
  std::int32_t user_number = 1;
  std::string user_name = "Demo Caller";
  std::int32_t baud_rate = 0;  // 0: a local session
  int port = 0;
  std::int32_t time_left = 60;
  std::string system_path;
  bool ansi = true;
  std::int32_t security_level = 50;
  std::int32_t this_time = 60;
  std::int32_t time_on = 0;  // seconds after midnight
  std::int32_t extra_time = 0;
  bool dte_lock = false;
  std::uint16_t max_baud = 19200;
  int node = 1;
};
// The seconds since midnight of the host's local time now, as a drop
// file's logon time (line 15) holds it.
std::int32_t SecondsOfDayNow();
// The 32 lines of a drop file, each ended by CR LF.
std::string DropFile(const DropSpec& drop);
std::vector<std::string> DropFileLines(const DropSpec& drop);

// Writes bytes to a host file, creating the directories on the way.
void WriteHostFile(const std::string& path, std::string_view bytes);

struct DemoBbs {
  std::string root;        // becomes drive C:
  std::string door_dir;    // the door's working directory (holds the drop file)
  std::string system_dir;  // C:\SF\ on the host
};
// Lays out the demo BBS under root: a dozen areas with realistic listings,
// one numbered listing, one missing listing, one area the demo caller may
// not see, the node and system files, and a drop file for a local session.
DemoBbs WriteDemoBbs(const std::string& root);

// A big file base for the benchmark: `areas` areas of `entries` entries.
DemoBbs WriteBigBbs(const std::string& root, int areas, int entries);

}  // namespace bbsfiles
