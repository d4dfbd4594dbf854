/*
 * Writes a sample bulletin board to disk: fixed-size binary records, CRLF text listings and a drop
 * file. Small helpers build fields and lines, the record functions place them at fixed offsets in
 * a string of filler bytes, and the two Write functions join the results and save them below a
 * root directory. WriteDemoBbs works from a hand-made table of areas, while WriteBigBbs generates
 * as many areas and entries as asked for.
 */
#include "tools/bbs_writer.h"

#include <time.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace bbsfiles {
namespace {

// Stores a length byte followed by the characters, cutting the text to field - 1 so it cannot run
// into the next field. Bytes after the text keep the filler, so the length alone tells where it
// ends. MAIN FILES at offset 2 puts 10 in byte 2 and the letters in bytes 3 to 12. A field over
// 256 bytes could hold a length that does not fit its byte.
void PutText(std::string& record, std::size_t offset, std::size_t field, std::string_view text) {
  std::size_t n = std::min(text.size(), field - 1);
  record[offset] = static_cast<char>(n);
  record.replace(offset + 1, n, text.substr(0, n));
}

// 181224 becomes 181,224 and 999 stays as it is. One comma is put in, enough for sizes below a
// million.
std::string WithComma(std::uint32_t size) {
  std::string digits = std::to_string(size);
  if (digits.size() > 3) digits.insert(digits.size() - 3, ",");
  return digits;
}

// Cuts before filling, so width - s.size() cannot wrap below zero and the result is exactly width
// characters. With right set the fill goes in front, as the size column needs.
std::string Pad(std::string_view text, std::size_t width, bool right) {
  std::string s(text.substr(0, std::min(text.size(), width)));
  std::string fill(width - s.size(), ' ');
  return right ? fill + s : s + fill;
}

const char kCrLf[] = "\r\n";

// Code page 437 box drawing, as sysops decorated their listings.
std::string BoxTop(std::size_t width) { return "\xC9" + std::string(width, '\xCD') + "\xBB"; }
// The width counts the inside only; with the frame a row of 60 takes 62 characters, the same as
// the top and bottom lines.
std::string BoxRow(std::string_view text, std::size_t width) {
  return "\xBA" + Pad(text, width, false) + "\xBA";
}
std::string BoxBottom(std::size_t width) { return "\xC8" + std::string(width, '\xCD') + "\xBC"; }

struct DemoEntry {
  const char* name;
  std::uint32_t size;
  const char* date;
  std::vector<std::string> description;
};

// The spec goes into the binary record, the rest makes the listing. The DOS path in spec and
// listing_dir name the same place in two forms, C:\FILES\MAIN and FILES/MAIN, and have to be
// changed together.
struct DemoArea {
  AreaSpec spec;
  std::string listing_dir;  // host directory below root, "" for numbered or missing
  std::vector<std::string> header;
  std::vector<DemoEntry> entries;
  bool missing = false;
};

std::string Listing(const DemoArea& area) {
  std::string out;
  for (const std::string& line : area.header) out += line + kCrLf;
  for (const DemoEntry& e : area.entries) out += EntryLine(e.name, e.size, e.date, e.description) + kCrLf;
  return out;
}

std::vector<std::string> Header(std::string_view title) {
  return {BoxTop(60), BoxRow("  " + std::string(title), 60), BoxRow("  Corvane BBS  -  File Library", 60),
          BoxBottom(60), ""};
}

// The position in this list is the area's number, counted from 1. It decides where the record lies
// and how a numbered listing is named, so an area inserted in the middle renumbers those after it.
std::vector<DemoArea> DemoAreas() {
  std::vector<DemoArea> areas;
  areas.push_back({{10, "MAIN FILES", "C:\\FILES\\MAIN", false, false, false},
                   "FILES/MAIN",
                   Header("Main Files - start here"),
                   {{"CORVANE.NFO", 4211, "03-15-94", {"Welcome to the Corvane BBS: rules, hours,", "and how to get more download time."}},
                    {"NEWUSER.TXT", 2048, "03-14-94", {"What every new caller should read first"}},
                    {"FILELIST.ZIP", 181224, "12-01-94", {"Complete file list of this board, zipped"}},
                    {"BBSLIST.ZIP", 38912, "07-04-96", {"Local BBS numbers, area code 503", "updated monthly by the sysops' club"}},
                    {"ANSIART.ZIP", 77310, "10-31-97", {"Halloween ANSI art pack"}}}});
  areas.push_back({{10, "UTILITIES", "C:\\FILES\\UTILS", false, false, false},
                   "FILES/UTILS",
                   Header("Disk and System Utilities"),
                   {{"FASTCOPY.ZIP", 23817, "01-15-93", {"Fast file copier with verify and retry"}},
                    {"DSKSCAN2.ZIP", 94205, "03-15-94", {"Disk surface scanner v2.1", "marks bad clusters, makes a report", "works on MFM, RLL and IDE drives"}},
                    {"MEMINFO.ZIP", 12044, "02-28-95", {"Shows conventional, UMB and XMS memory use"}},
                    {"TREEVIEW.ZIP", 41338, "09-09-99", {"Directory tree browser with file tagging"}},
                    {"Y2KCHECK.ZIP", 8812, "01-15-00", {"Checks your BIOS clock for the year 2000 rollover"}}}});
  areas.push_back({{20, "COMMUNICATIONS", "C:\\FILES\\COMM", false, false, false},
                   "FILES/COMM",
                   Header("Terminal Programs and Protocols"),
                   {{"TERM32.ZIP", 312778, "06-12-94", {"Terminal program with Zmodem, ANSI music", "and a dialing directory of 200 entries"}},
                    {"ZMODEM.DOC", 18230, "03-15-94", {"Notes on Zmodem crash recovery"}},
                    {"HSLINK.ZIP", 96112, "11-02-97", {"Bidirectional transfer protocol"}},
                    {"FOSSIL5.ZIP", 27506, "04-01-98", {"FOSSIL driver for 16550 UARTs"}}}});
  areas.push_back({{10, "ARCHIVERS & COMPRESSION", "C:\\FILES\\ARCHIVE", false, false, false},
                   "FILES/ARCHIVE",
                   Header("Archivers"),
                   {{"UNPACK.ZIP", 45066, "08-08-92", {"Unpacks ten archive formats with one command"}},
                    {"SQZ180.ZIP", 60001, "03-13-94", {"Squeeze archiver 1.80"}},
                    {"LZHTOOLS.ZIP", 32768, "05-20-03", {"LZH conversion tools, 32-bit build"}}}});
  areas.push_back({{20, "GAMES - ARCADE & ADVENTURE", "C:\\FILES\\GAMES", false, false, false},
                   "FILES/GAMES",
                   Header("Games"),
                   {{"STARLANE.ZIP", 412300, "12-24-93", {"Space trading game for 1-4 players", "EGA/VGA, Sound Blaster"}},
                    {"DUNGEON3.ZIP", 288121, "03-15-94", {"Text adventure: the third dungeon"}},
                    {"CHESS40.ZIP", 151515, "07-07-95", {"Chess with 40 levels and an opening book"}},
                    {"TETRAX.ZIP", 20480, "02-02-02", {"Falling blocks, VGA"}}}});
  areas.push_back({{20, "GRAPHICS & VIEWERS", "C:\\FILES\\GRAPHICS", false, false, false},
                   "FILES/GRAPHICS",
                   Header("Graphics"),
                   {{"GIFSHOW.ZIP", 55410, "04-04-94", {"GIF and PCX viewer for VGA and SVGA"}},
                    {"FRACTAL.ZIP", 99001, "10-10-96", {"Fractal generator with color cycling"}}}});
  areas.push_back({{30, "PROGRAMMING & SOURCE CODE", "C:\\FILES\\PROG", false, false, false},
                   "FILES/PROG",
                   Header("Programming"),
                   {{"ASMTUT.ZIP", 67890, "01-30-94", {"Assembly language tutorial, 12 chapters"}},
                    {"PASLIB.ZIP", 123456, "03-15-94", {"Pascal units: windows, menus, serial I/O", "with full source code"}},
                    {"CSNIPS.ZIP", 201100, "08-15-98", {"Snippets of C for DOS programmers"}}}});
  areas.push_back({{10, "BBS DOORS & UTILITIES", "C:\\FILES\\DOORS", false, false, false},
                   "FILES/DOORS",
                   Header("BBS Doors"),
                   {{"TRIVIA.ZIP", 88123, "05-05-95", {"Trivia door game, 4,000 questions"}},
                    {"LASTCALL.ZIP", 14120, "03-16-94", {"Last callers bulletin generator"}}}});
  areas.push_back({{10, "TEXT FILES & E-ZINES", "C:\\FILES\\TEXT", false, false, false},
                   "FILES/TEXT",
                   {"Text files and electronic magazines", "-----------------------------------", ""},
                   {{"MODEMFAQ.TXT", 51200, "09-01-93", {"Frequently asked questions about modems"}},
                    {"EZINE12.ZIP", 33440, "03-15-94", {"Issue 12 of the local e-zine"}},
                    {"EZINE40.ZIP", 35002, "06-30-03", {"Issue 40: the last one"}},
                    {"EZINE41.ZIP", 36118, "03-02-26", {"Issue 41: back after 23 years"}}}});
  areas.push_back({{250, "SYSOP'S PRIVATE AREA", "C:\\FILES\\SYSOP", false, false, false},
                   "FILES/SYSOP",
                   Header("Sysop only"),
                   {{"USERS.BAK", 120004, "03-15-94", {"User file backup"}}}});
  // The numbered flag sends the listing to the shared LISTS directory. This is the eleventh area,
  // so its file is SFFILES.11 and listing_dir stays empty.
  areas.push_back({{10, "NEW UPLOADS", "C:\\FILES\\NEW", false, false, true},
                   "",
                   Header("New uploads, not yet checked"),
                   {{"WINTOOLS.ZIP", 77777, "02-14-99", {"Tools for Windows 3.1"}},
                    {"NEWGAME.ZIP", 199000, "01-15-00", {"A new game, uploaded by a caller", "virus checked by the sysop"}},
                    {"QWKNEWS.ZIP", 41020, "11-05-25", {"Offline mail reader news, 2025 edition"}}}});
  // With missing set, the area gets a record but no listing file, and its directory is not
  // created.
  areas.push_back({{10, "CD-ROM: SHAREWARE COLLECTION", "C:\\CDROM\\SHARE", false, false, false},
                   "", {}, {}, true});
  areas.push_back({{200, "PUBLIC DOMAIN (ALL CALLERS)", "C:\\FILES\\PD", true, false, false},
                   "FILES/PD",
                   Header("Public domain software"),
                   {{"PDLIST.TXT", 3301, "11-11-91", {"List of public domain software on this board"}},
                    {"FREECALC.ZIP", 45000, "03-15-94", {"A free spreadsheet"}}}});
  return areas;
}

}  // namespace

// Local time, not UTC. 13:05:09 gives (13 * 60 + 5) * 60 + 9 = 47109.
std::int32_t SecondsOfDayNow() {
  time_t now = ::time(nullptr);
  tm local;
  ::localtime_r(&now, &local);
  return (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
}

// The level is in bytes 0 and 1, the name field in 2 to 42, the path field in 43 to 103 and the
// flags in 165 to 167. Bytes 104 to 164 and those after the flags stay filler, so a reader must
// not count on them being zero.
std::string AreaRecord(const AreaSpec& area, char filler) {
  std::string record(kRecordSize, filler);
  auto security = static_cast<std::uint16_t>(area.security);
  // Low byte first, whatever the host's own byte order: level 250 is stored as FA 00, and 300
  // would be 2C 01.
  record[0] = static_cast<char>(security & 0xFF);
  record[1] = static_cast<char>(security >> 8);
  PutText(record, 2, 41, area.name);
  PutText(record, 43, 61, area.path);
  record[165] = area.all_callers ? 1 : 0;
  record[166] = area.exact_level ? 1 : 0;
  record[167] = area.numbered ? 1 : 0;
  return record;
}

// The first field spans bytes 18 to 46 and ends right where the second begins; that one takes the
// rest of the record. If one offset moves, the other has to follow.
std::string NodeRecord(std::string_view system_dir, std::string_view listing_dir, char filler) {
  std::string record(kRecordSize, filler);
  PutText(record, 18, 29, system_dir);
  PutText(record, 47, kRecordSize - 47, listing_dir);
  return record;
}

std::string SystemRecord(std::uint16_t all_areas_level, char filler) {
  std::string record(kRecordSize, filler);
  record[15] = static_cast<char>(all_areas_level & 0xFF);
  record[16] = static_cast<char>(all_areas_level >> 8);
  return record;
}

// Fixed columns, counted from 0: name in 0 to 11, size right-aligned in 12 to 20, date in 23 to
// 30, description from 33 on. Longer values are cut, so the columns do not shift. No line end is
// added; callers append it.
std::string EntryLine(std::string_view name, std::uint32_t size, std::string_view date,
                      const std::vector<std::string>& description) {
  std::string line = Pad(name, 12, false) + Pad(WithComma(size), 9, true) + "  " + Pad(date, 8, false) + "  ";
  for (std::size_t i = 0; i < description.size(); ++i) {
    // Further description lines stay on the same physical line, parted by byte 2, so one CRLF
    // still ends one entry. An empty description leaves just the columns.
    if (i > 0) line += '\x02';
    line += description[i];
  }
  return line;
}

std::vector<std::string> DropFileLines(const DropSpec& d) {
  auto flag = [](bool b) { return std::string(b ? "TRUE" : "FALSE"); };
  return {std::to_string(d.user_number), d.user_name, d.user_name, d.user_name,
          std::to_string(d.baud_rate), std::to_string(d.port), std::to_string(d.time_left), "999",
          d.system_path, flag(d.ansi), std::to_string(d.security_level), "0", "0",
          std::to_string(d.this_time), std::to_string(d.time_on), std::to_string(d.extra_time),
          flag(false), flag(false), flag(d.dte_lock), std::to_string(d.max_baud), flag(false), "1", "1",
          std::to_string(d.node), "10", "0", "0", "0", "0", "0", "503-555-0142", "Portland, OR"};
}

std::string DropFile(const DropSpec& drop) {
  std::string out;
  for (const std::string& line : DropFileLines(drop)) out += line + kCrLf;
  return out;
}

void WriteHostFile(const std::string& path, std::string_view bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends up here, since it leaves the stream in a failed state and the write
  // then does nothing.
  if (!out) throw std::runtime_error("cannot write " + path);
}

DemoBbs WriteDemoBbs(const std::string& root) {
  DemoBbs bbs{root, root + "/DOOR", root + "/SF"};
  std::string areas;
  int number = 0;
  for (const DemoArea& area : DemoAreas()) {
    // Counted before the test for missing, so an area without a listing still uses up its number
    // and later ones match their records.
    ++number;
    areas += AreaRecord(area.spec, ' ');
    if (area.missing) continue;
    if (area.spec.numbered)
      WriteHostFile(root + "/SF/LISTS/SFFILES." + std::to_string(number), Listing(area));
    else
      WriteHostFile(root + "/" + area.listing_dir + "/SFFILES.BBS", Listing(area));
  }
  // Records lie end to end without a header, so area n starts at byte (n - 1) * kRecordSize.
  WriteHostFile(root + "/SF/SFFAREA.DAT", areas);
  WriteHostFile(root + "/SF/SFNODE.DAT", NodeRecord("C:\\SF\\", "C:\\SF\\LISTS", ' '));
  WriteHostFile(root + "/SF/SFSYSTEM.DAT", SystemRecord(200, ' '));

  DropSpec drop;
  drop.system_path = "C:\\SF\\";
  drop.time_on = SecondsOfDayNow();
  WriteHostFile(bbs.door_dir + "/SFDOORS.DAT", DropFile(drop));
  return bbs;
}

DemoBbs WriteBigBbs(const std::string& root, int area_count, int entries) {
  DemoBbs bbs{root, root + "/DOOR", root + "/SF"};
  std::string areas;
  static const char* const kWords[] = {"utility", "game",   "viewer", "driver",  "editor", "archive",
                                       "text",    "source", "door",   "network", "modem",  "graphics"};
  for (int a = 1; a <= area_count; ++a) {
    std::string dir = "FILES/A" + std::to_string(a);
    std::string dos_dir = "C:\\FILES\\A" + std::to_string(a);
    areas += AreaRecord({10, "FILE AREA NUMBER " + std::to_string(a), dos_dir, false, false, false});
    std::string listing = "Listing of file area " + std::to_string(a) + "\r\n\r\n";
    listing.reserve(entries * 80);
    for (int e = 0; e < entries; ++e) {
      char name[32], date[32];
      // Area 1, entry 42 gives F0010042.ZIP, 12 characters, which fills the name column exactly.
      // The remainders keep that width, at the price that names repeat within an area after 10000
      // entries.
      std::snprintf(name, sizeof name, "F%03d%04d.ZIP", a % 1000, e % 10000);
      // The day stays at 28 or below, so it exists in every month, and the years run from 90 to 99
      // and then 00 to 09. Entry 25 gets 02-26-95.
      std::snprintf(date, sizeof date, "%02d-%02d-%02d", e % 12 + 1, e % 28 + 1, (90 + e % 20) % 100);
      std::vector<std::string> description{std::string("A ") + kWords[e % 12] + " for area " +
                                           std::to_string(a) + ", entry number " + std::to_string(e)};
      if (e % 5 == 0) description.push_back("second line of the description");
      listing += EntryLine(name, 1000u + static_cast<std::uint32_t>(e) * 37u, date, description) + kCrLf;
    }
    WriteHostFile(root + "/" + dir + "/SFFILES.BBS", listing);
  }
  WriteHostFile(root + "/SF/SFFAREA.DAT", areas);
  WriteHostFile(root + "/SF/SFNODE.DAT", NodeRecord("C:\\SF\\", "C:\\SF\\LISTS"));
  WriteHostFile(root + "/SF/SFSYSTEM.DAT", SystemRecord(200));
  DropSpec drop;
  drop.system_path = "C:\\SF\\";
  drop.time_on = SecondsOfDayNow();
  WriteHostFile(bbs.door_dir + "/SFDOORS.DAT", DropFile(drop));
  return bbs;
}

}  // namespace bbsfiles
