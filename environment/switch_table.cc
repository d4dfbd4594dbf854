#include "environment/switch_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <utility>

#include "environment/journal.h"
#include "environment/switch_scanner.h"
#include "environment/switches.h"
#include "environment/text_utils.h"
#include "hostdata/master_directory.h"
#include "platform/cp437.h"
#include "runtime/command_tail.h"

namespace environment {
namespace {

// The stated size has to match the rows: a row too few would leave an empty name at the end, on
// which the substr(1) in Lookup and Nearest throws. Row order decides ties in Nearest.
constexpr std::array<KnownSwitch, 17> kKnown = {{
    {"/cmdline", SwitchKind::kText},
    {"/DEBUG", SwitchKind::kFlag},
    {"/LOG", SwitchKind::kText},
    {"/NOLOG", SwitchKind::kFlag},
    {"/DAT", SwitchKind::kText},
    {"/DOOR.SYS", SwitchKind::kFlag},
    {"/L", SwitchKind::kFlag},
    {"/POS", SwitchKind::kText},
    {"/ANSI", SwitchKind::kFlag},
    {"/SYSOP", SwitchKind::kFlag},
    {"/FRONTEND", SwitchKind::kFlag},
    {"/DTELOCK", SwitchKind::kFlag},
    {"/sec", SwitchKind::kNumber},
    {"/NOLABELS", SwitchKind::kFlag},
    {"/NOTRAP", SwitchKind::kFlag},
    {"/TRAP", SwitchKind::kFlag},
    {"/syncdelay", SwitchKind::kNumber},
}};

constexpr std::string_view kShhh = "/SHHH";
// Only blanks separate switches: a tab is part of the switch before it, or
// of its value.
constexpr std::string_view kTabRemark = "holds a tab, and only blanks separate switches: ";

std::string Upper(std::string_view text) {
  std::string out(text);
  // toupper is undefined for negative values, which a plain char above 127 can have; hence the
  // cast.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Compares without the leading character, so /debug and -DEBUG both find /DEBUG. The result points
// into the constant table, or is null when no name matches in full.
const KnownSwitch* Lookup(std::string_view name) {
  for (const KnownSwitch& known : kKnown)
    if (Upper(known.name.substr(1)) == Upper(name)) return &known;
  return nullptr;
}

// Edits (insert, delete, change, swap two neighbours) between two names,
// without regard to case.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::string x = Upper(a), y = Upper(b);
  // d[i][j] is the fewest edits between the first i letters of x and the first j of y; row 0 and
  // column 0 stand for the empty beginning.
  std::vector<std::vector<std::size_t>> d(x.size() + 1, std::vector<std::size_t>(y.size() + 1));
  for (std::size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    for (std::size_t j = 1; j <= y.size(); ++j) {
      std::size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap costs one edit instead of two changes: SCE against SEC comes to d[1][1] + 1 = 1,
      // within the one edit a three-letter name is allowed.
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[x.size()][y.size()];
}

// The known name a mistyped one most likely meant: one edit away for short
// names, two for long ones; none for names of one or two letters, which are
// near too many. Empty when none is near.
std::string_view Nearest(std::string_view name) {
  std::size_t allowed = name.size() <= 2 ? 0 : name.size() <= 4 ? 1 : 2;
  std::string_view best;
  // Starting one above the limit lets the strict < below accept a distance equal to allowed and
  // nothing beyond it. With allowed at 0 an exact name still passes, so //L is offered /L. On a
  // tie the earlier row stays.
  std::size_t best_distance = allowed + 1;
  for (const KnownSwitch& known : kKnown) {
    std::size_t distance = Distance(name, known.name.substr(1));
    if (distance < best_distance) {
      best = known.name;
      best_distance = distance;
    }
  }
  return best;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A switch word as the remarks take it: what the door reads of it, and the
// whole word up to the next blank.
struct Piece {
  ScannedSwitch read;
  std::size_t end = 0;  // the word: [read.begin, end)
  bool cut = false;     // the value ran straight into a '-' or '/'
};

Piece WordAt(std::string_view line, std::size_t at) {
  Piece p{ScanSwitch(line, at)};
  std::size_t i = p.read.end;
  // A value with a tab in it stops where the door's does; what follows is
  // read as the next switch, as the door reads it.
  if (p.read.has_value && i < line.size() && line[i] != ' ' && p.read.value.text.find('\t') == std::string::npos) {
    p.cut = true;
    while (i < line.size() && line[i] != ' ') ++i;
  }
  p.end = i;
  return p;
}

std::string MeantText(std::string_view meant) {
  return meant.empty() ? "" : " (did you mean " + std::string(meant) + "?)";
}

SwitchRemark Unknown(std::string word, const std::string& name) {
  std::string meant(Nearest(name));
  return {std::move(word), "is not a switch the door knows" + MeantText(meant), true, meant};
}

// A word that does not begin with '/' or '-'.
SwitchRemark PlainWordRemark(const std::string& word, bool after_value) {
  // LOG=C:\X.LOG: a value switch without its slash.
  std::string meant;
  if (std::size_t mark = word.find_first_of(":="); mark != std::string::npos)
    if (const KnownSwitch* known = Lookup(std::string_view(word).substr(0, mark));
        known && known->kind != SwitchKind::kFlag)
      meant = known->name;
  if (after_value)
    return {word, "is not a switch: the value before it ends at the blank (quote a value that holds blanks)" +
                      MeantText(meant), true, meant};
  return {word, "is not a switch: a switch begins with / or -, and its value follows = or : without a blank" +
                    MeantText(meant), true, meant};
}

// What is wrong with a switch word's leaders or name, or with a flag given
// a value; nothing for a known name, a flag as it should be and a level
// switch without a value.
std::optional<SwitchRemark> NameRemark(const Piece& p, const std::string& word, std::string_view line) {
  const ScannedSwitch& read = p.read;
  if (read.name.empty()) return SwitchRemark{word, "is a lone " + std::string(1, line[read.begin])};
  if (read.leaders > 1) return Unknown(word, read.name);
  if (AllDigits(read.name)) {
    if (read.has_value) return SwitchRemark{word, "is a level switch, which takes no value"};
    return std::nullopt;
  }
  if (read.name.find('\t') != std::string::npos) {
    std::string untabbed = read.name;
    std::erase(untabbed, '\t');
    const KnownSwitch* meant = Lookup(untabbed);
    return SwitchRemark{word, std::string(kTabRemark) + "the door does not see " +
                                  (meant ? std::string(meant->name) : std::string("it as a switch")),
                        true, meant ? std::string(meant->name) : std::string()};
  }
  const KnownSwitch* known = Lookup(read.name);
  if (known == nullptr) {
    if (Upper(read.name) == "SHHH" && !read.has_value)
      return SwitchRemark{word, "silences the siren only as the very first word, in capitals", false};
    return Unknown(word, read.name);
  }
  std::string name(known->name);
  if (known->kind == SwitchKind::kFlag && read.has_value)
    return SwitchRemark{word, name + " takes no value, so the door does not see it", true, name};
  return std::nullopt;
}

// What the door makes of a known value switch's value. values_seen: the
// value switches met so far, in capitals.
std::optional<SwitchRemark> ValueRemark(const KnownSwitch& known, const Piece& p, const std::string& word,
                                        std::string_view line, std::set<std::string>& values_seen) {
  const ScannedSwitch& read = p.read;
  const std::string& value = read.value.text;
  std::string name(known.name);
  if (!read.has_value)
    return SwitchRemark{word, name + " needs a value after = or : (" + name + "=...), so the door reads none", true,
                        name};
  // The door reads the first of them, whatever its value.
  if (!values_seen.insert(Upper(name)).second)
    return SwitchRemark{word, name + " is given again: the first one counts", false};
  bool not_number = known.kind == SwitchKind::kNumber && !ReadNumber(TrimChar('B', ' ', ShortText(value))).ok;
  if (value.find('\t') != std::string::npos)
    return SwitchRemark{word, std::string(kTabRemark) + "the value of " + name + " takes the tab in" +
                                  (not_number ? ", so the door reads " + name + " as 0" : "")};
  if (value.empty())
    return SwitchRemark{word, name + " has an empty value: a value that begins with a blank, - or / must be quoted"};
  if (p.cut)
    return SwitchRemark{word, "the value of " + name + " stops at the " + std::string(1, line[read.value.end]) +
                                  ", so the door reads " + name + "=" + value + ": quote the value"};
  if (not_number) return SwitchRemark{word, value + " is not a number, so the door reads " + name + " as 0"};
  return std::nullopt;
}

std::optional<SwitchRemark> SwitchWordRemark(const Piece& p, const std::string& word, std::string_view line,
                                             std::set<std::string>& values_seen) {
  if (std::optional<SwitchRemark> remark = NameRemark(p, word, line)) return remark;
  const KnownSwitch* known = Lookup(p.read.name);
  if (known == nullptr || known->kind == SwitchKind::kFlag) return std::nullopt;
  return ValueRemark(*known, p, word, line, values_seen);
}

}  // namespace

std::span<const KnownSwitch> KnownSwitches() { return kKnown; }

std::vector<SwitchRemark> SwitchRemarks(const ShortText& command_line, std::string_view first_word) {
  std::string_view line = command_line.View();
  std::vector<SwitchRemark> remarks;
  std::set<std::string> values_seen;
  std::string version_word = hostdata::XorText(hostdata::kScrambledVersionWord, hostdata::kVersionKey).Str();
  bool first = true;
  bool after_value = false;  // the word before was a switch with a value
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    bool at_first_word = std::exchange(first, false);
    if (line[i] != '/' && line[i] != '-') {
      std::size_t end = i;
      while (end < line.size() && !IsSwitchEnd(line[end])) ++end;
      std::string word(line.substr(i, end - i));
      i = end;
      if (at_first_word && word == first_word && word == version_word) continue;
      remarks.push_back(PlainWordRemark(word, after_value));
      after_value = false;
      continue;
    }
    Piece p = WordAt(line, i);
    i = p.end;
    after_value = p.read.has_value && !p.read.value.text.empty();
    std::string word(line.substr(p.read.begin, p.end - p.read.begin));
    if (word == kShhh && at_first_word && first_word == kShhh) continue;
    if (std::optional<SwitchRemark> remark = SwitchWordRemark(p, word, line, values_seen))
      remarks.push_back(std::move(*remark));
  }
  return remarks;
}

void JournalSwitchRemarks() {
  for (const SwitchRemark& r : SwitchRemarks(CmdLine(), runtime::ParamStr(1).View()))
    JournalEventText("warning",
                     "switch \"" + platform::DosTextLine(r.word) + "\": " + platform::DosTextLine(r.remark));
}

}  // namespace environment
