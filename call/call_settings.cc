/*
 * Turns the text of listara-call's configuration file into a Settings object, a list of problems
 * and a list saying where each setting came from. ReadSettings() loads the file and hands it to
 * ParseSettings(), which goes line by line, gives LISTARA_* names to the door's environment and
 * looks other names up in the table from Rules(), whose entries check and store the value. Checks
 * that involve several settings wait until the last line is read, since lines may come in any
 * order. A bad line is noted and reading goes on, so one run reports them all. Paths with $BBS or
 * {node} are stored as written and expanded when Settings is asked for a node's path.
 */
#include "call/call_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/decimal_text.h"

namespace call {
namespace {

constexpr int kMaxNode = 255;
constexpr int kMaxName = 30;  // the drop file's name lines hold no more
constexpr int kMaxLevel = 32767;
constexpr int kMaxMinutes = 1440;
constexpr int kMinRate = 300, kMaxRate = 115200;
// Largest file read, 1 MiB; ReadSettings() reports a bigger one as EFBIG.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// $BBS or ${BBS}, and {node}: nothing else may follow a $.
bool OnlyKnownDollars(std::string_view text) {
  for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
    std::string_view rest = text.substr(at + 1);
    // The character after BBS must not continue the name: "$BBS/NODE" passes, "$BBSDIR" does not.
    // Without this test Expand() would replace the first four characters of $BBSDIR and leave DIR
    // behind.
    bool bare = rest.starts_with("BBS") && (rest.size() == 3 || !(std::isalnum(static_cast<unsigned char>(rest[3])) || rest[3] == '_'));
    if (!bare && !rest.starts_with("{BBS}")) return false;
  }
  return true;
}

// With bbs "/srv/bbs" and node 2, "$BBS/NODE{node}/" becomes "/srv/bbs/NODE2". Node 0 means no
// node is known yet and leaves {node} standing. Trailing slashes go, but a lone "/" stays.
std::string Expand(std::string text, const std::string& bbs, int node) {
  auto replace = [&text](std::string_view what, const std::string& with) {
    // The search goes on after the inserted text, so a replacement that contains the searched text
    // cannot loop forever.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
      text.replace(at, what.size(), with);
  };
  replace("${BBS}", bbs);
  replace("$BBS", bbs);
  if (node > 0) replace("{node}", std::to_string(node));
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// One setting: its name, its default as written, and how a value is taken.
struct Rule {
  // The name as it stands before the = in the file; FindRule() compares it exactly, case included.
  const char* name;
  // Run by ParseSettings() after all lines and cross checks, for a setting no accepted line gave,
  // so it shows the value really in force.
  std::function<std::string(Settings&)> shown_default;
  // Sets the value; gives what is wrong with it, or "".
  std::function<std::string(Settings&, const std::string&)> take;
};

// Calls set with the position of the matching word, so the order of words must agree with the
// caller's lambda. On no match set is not called and the old value stays. The message suggests the
// first word: for MODE, "is not door or emulator: write MODE=door".
std::string Choice(const std::string& name, const std::string& value, std::initializer_list<const char*> words,
                   const std::function<void(int)>& set) {
  int index = 0;
  for (const char* word : words) {
    if (value == word) {
      set(index);
      return {};
    }
    ++index;
  }
  std::string list;
  for (const char* word : words) list += (list.empty() ? "" : " or ") + std::string(word);
  return "is not " + list + ": write " + name + "=" + *words.begin();
}

// Gives "" for a good path, else the complaint in the form take must return: words that read on
// after "NAME=value ".
std::string AbsolutePath(const std::string& name, const std::string& value, const char* example) {
  if (!value.empty() && value[0] == '/') return {};
  return std::string(value.empty() ? "is empty" : "is not an absolute path") + ": write the path from /, for example " +
         name + "=" + example;
}

// A whole number from low to high, into the field of the settings that
// field gives.
Rule Whole(const char* name, int& (*field)(Settings&), int low, int high, const char* wrong) {
  // Both lambdas keep copies of the field and wrong pointers and outlive this call in the static
  // table, so wrong has to be a string literal or something that lives as long.
  return {name, [field](Settings& s) { return std::to_string(field(s)); },
          [=](Settings& s, const std::string& v) -> std::string {
            std::optional<int> n = platform::DecimalInRange(v, low, high);
            if (!n) return wrong;
            field(s) = *n;
            return {};
          }};
}

// Built once, on first use. The order here is the order of SettingNames(), of the sources list and
// of the names in UnknownName()'s message. A take that returns an error must leave its setting as
// it was.
const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = {
      {"BBS", [](Settings& s) { return s.bbs; },
       [](Settings& s, const std::string& v) {
         // Expand() here trims trailing slashes: "/srv/bbs/" is stored as "/srv/bbs", so that
         // "$BBS/NODE1" gets a single slash.
         std::string wrong = AbsolutePath("BBS", v, "/srv/bbs");
         if (wrong.empty()) s.bbs = Expand(v, "", 0);
         return wrong;
       }},
      {"NODES", [](Settings& s) { return std::to_string(s.first_node) + (s.last_node != s.first_node ? "-" + std::to_string(s.last_node) : ""); },
       [](Settings& s, const std::string& v) -> std::string {
         std::size_t dash = v.find('-');
         // A value without a dash is a range of one node: "3" gives first and last both "3".
         std::string first = v.substr(0, dash), last = dash == std::string::npos ? first : v.substr(dash + 1);
         // The range is wider than the nodes allowed, so that numbers such as 0 or 300 get the
         // more exact message below.
         std::optional<int> low = platform::DecimalInRange(first, 0, 99999), high = platform::DecimalInRange(last, 0, 99999);
         if (!low || !high) return "is not a node or a range of nodes: write NODES=1 for one node, NODES=1-4 for four";
         if (*low < 1 || *high > kMaxNode || *low > kMaxNode) {
           // Clamps both ends into 1 to 255 for the suggestion: NODES=0-300 is answered with
           // NODES=1-255, NODES=300 with NODES=255.
           int from = std::max(1, std::min(*low, kMaxNode)), to = std::max(1, std::min(*high, kMaxNode));
           return "names a node outside 1 to 255, the nodes there can be: write NODES=" + std::to_string(from) +
                  (to != from ? "-" + std::to_string(to) : "");
         }
         if (*low > *high) return "runs backwards: write NODES=" + last + "-" + first;
         s.first_node = *low;
         s.last_node = *high;
         return {};
       }},
      {"NODEDIR", [](Settings& s) { return s.node_dir; },
       [](Settings& s, const std::string& v) -> std::string {
         if (!OnlyKnownDollars(v)) return "uses a $ other than $BBS: write the path with $BBS and {node}, for example NODEDIR=$BBS/NODE{node}";
         // BBS may stand on a later line, so "/" takes its place: "$BBS/NODE{node}" becomes
         // "//NODE{node}", and only the first character is looked at. The value is stored
         // unexpanded, and NodeDir() fills in the real BBS.
         std::string expanded = Expand(v, "/", 0);
         if (expanded.empty() || expanded[0] != '/')
           return "is not an absolute path: write it from / or from $BBS, for example NODEDIR=$BBS/NODE{node}";
         s.node_dir = v;
         return {};
       }},
      {"SWITCHES", [](Settings& s) { return s.switches; },
       [](Settings& s, const std::string& v) {
         s.switches = v;
         return std::string();
       }},
      {"LINE", [](Settings& s) { return std::string(s.line == LineMode::kTelnet ? "telnet" : "raw"); },
       [](Settings& s, const std::string& v) {
         return Choice("LINE", v, {"telnet", "raw"}, [&s](int i) { s.line = i == 0 ? LineMode::kTelnet : LineMode::kRaw; });
       }},
      {"MODE", [](Settings& s) { return std::string(s.mode == CallMode::kDoor ? "door" : "emulator"); },
       [](Settings& s, const std::string& v) {
         return Choice("MODE", v, {"door", "emulator"},
                       [&s](int i) { s.mode = i == 0 ? CallMode::kDoor : CallMode::kEmulator; });
       }},
      {"EMULATOR", [](Settings& s) { return s.emulator; },
       [](Settings& s, const std::string& v) -> std::string {
         std::string wrong;
         // Tried with node 1 only, because NODES may not have been read yet. ParseSettings() tries
         // the nodes really in use at the end, when MODE is emulator.
         if (!EmulatorPortFor(v, 1, &wrong)) return wrong;
         s.emulator = v;
         return {};
       }},
      {"EMULATOR_KIND", [](Settings& s) { return std::string(s.emulator_kind == EmulatorKind::kModem ? "modem" : "nullmodem"); },
       [](Settings& s, const std::string& v) {
         return Choice("EMULATOR_KIND", v, {"modem", "nullmodem"}, [&s](int i) {
           s.emulator_kind = i == 0 ? EmulatorKind::kModem : EmulatorKind::kNullModem;
         });
       }},
      {"DROP_FILE", [](Settings& s) { return std::string(s.drop == DropMode::kGuest ? "guest" : "keep"); },
       [](Settings& s, const std::string& v) {
         return Choice("DROP_FILE", v, {"guest", "keep"}, [&s](int i) { s.drop = i == 0 ? DropMode::kGuest : DropMode::kKeep; });
       }},
      {"GUEST_NAME", [](Settings& s) { return s.guest.name; },
       [](Settings& s, const std::string& v) -> std::string {
         if (v.empty()) return "is empty: write the name callers get, for example GUEST_NAME=Guest";
         // Counts bytes, and comes before the ASCII test, so a name failing both gets the message
         // about its length.
         if (v.size() > kMaxName)
           return "is " + std::to_string(v.size()) + " characters long, and a drop file holds at most 30: write a shorter name";
         for (char c : v)
           if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
             return "holds a character that is not plain ASCII: write the name in ASCII letters";
         s.guest.name = v;
         return {};
       }},
      Whole("GUEST_LEVEL", [](Settings& s) -> int& { return s.guest.level; }, 0, kMaxLevel,
            "is not a security level: write a number from 0 to 32767, for example GUEST_LEVEL=10"),
      Whole("GUEST_MINUTES", [](Settings& s) -> int& { return s.guest.minutes; }, 1, kMaxMinutes,
            "is not a number of minutes a call can have: write one from 1 to 1440, for example GUEST_MINUTES=60"),
      {"GUEST_ANSI", [](Settings& s) { return std::string(s.guest.ansi ? "yes" : "no"); },
       [](Settings& s, const std::string& v) {
         return Choice("GUEST_ANSI", v, {"yes", "no"}, [&s](int i) { s.guest.ansi = i == 0; });
       }},
      Whole("GUEST_RATE", [](Settings& s) -> int& { return s.guest.rate; }, kMinRate, kMaxRate,
            "is not a connect rate: write one from 300 to 115200, for example GUEST_RATE=19200"),
      Whole("MAX_PER_ADDRESS", [](Settings& s) -> int& { return s.max_per_address; }, 0, kMaxNode,
            "is not a number of nodes: write one from 1 to 255 (0: no limit), for example MAX_PER_ADDRESS=2"),
      {"SCREEN", [](Settings& s) { return s.screen; },
       [](Settings& s, const std::string& v) -> std::string {
         // A relative path is fine here, unlike in NODEDIR: ScreenPath() puts it in the node's
         // directory. An empty value means there is no screen path.
         if (!OnlyKnownDollars(v)) return "uses a $ other than $BBS: write a file name, for example SCREEN=LASTCALL.LOG";
         s.screen = v;
         return {};
       }},
      {"DOOR", [](Settings& s) { return s.door; },
       [](Settings& s, const std::string& v) {
         // The text is tested and stored as written, with no expansion, so DOOR=$BBS/listara is
         // refused: it starts with $, not /.
         std::string wrong = AbsolutePath("DOOR", v, "/usr/bin/listara");
         if (wrong.empty()) s.door = v;
         return wrong;
       }},
      {"ADAPTERS", [](Settings& s) { return s.adapters; },
       [](Settings& s, const std::string& v) {
         std::string wrong = AbsolutePath("ADAPTERS", v, "/usr/libexec/listara");
         if (wrong.empty()) s.adapters = v;
         return wrong;
       }},
  };
  return rules;
}

const Rule* FindRule(std::string_view name) {
  for (const Rule& rule : Rules())
    if (name == rule.name) return &rule;
  return nullptr;
}

// Edit distance: the fewest single characters to add, drop or change to turn a into b. One row of
// the table is kept, overwritten from left to right. "NODE" and "NODES" are 1 apart.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Until it is overwritten, row[j] is still the previous row's value; it is the diagonal for
      // the next column, so it must be saved first.
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string UnknownName(const std::string& name) {
  std::string best;
  // Starting at 3 with a strict < below, only names at most 2 edits away are suggested, and of
  // equally near ones the first in the table.
  std::size_t best_distance = 3;
  // Compared in capitals, so "nodes" is 0 edits from NODES. The message still shows the name as it
  // was written.
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Rule& rule : Rules()) {
    std::size_t d = Distance(upper, rule.name);
    if (d < best_distance) {
      best_distance = d;
      best = rule.name;
    }
  }
  std::string text = name + " is not a setting listara-call knows";
  if (!best.empty()) return text + " (did you mean " + best + "?)";
  return text + ": the settings are " + [] {
    std::string all;
    for (const Rule& rule : Rules()) all += (all.empty() ? "" : ", ") + std::string(rule.name);
    return all;
  }() + ", and any LISTARA_* name for the door";
}

// The door's settings that listara-call gives it itself.
std::string TakenByTheCall(const std::string& name) {
  // A name that matches here is refused by ParseSettings() and never reaches door_environment; ""
  // lets the line through.
  if (name == "LISTARA_DRIVE_C") return "LISTARA_DRIVE_C is the BBS's directory: write BBS= instead";
  if (name == "LISTARA_COM1") return "LISTARA_COM1 is the caller's connection, which listara-call gives the door: leave it out";
  if (name == "LISTARA_NODE_LOCK") return "LISTARA_NODE_LOCK is the node's lock, which listara-call hands the door: leave it out";
  if (name == "LISTARA_COM1_TELNET")
    return "LISTARA_COM1_TELNET is where the caller's telnet options stand, which listara-call hands the door: leave it "
           "out";
  return {};
}

bool ValidName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string Trimmed(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(start, end - start + 1));
}

// "/opt/bbs/bin" gives "/opt/bbs", "/bin" gives "/", and a name without a slash gives ".".
std::string Parent(const std::string& dir) {
  std::size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : dir.substr(0, slash);
}

}  // namespace

std::string Settings::NodeDir(int node) const { return Expand(node_dir, bbs, node); }

// A pattern that does not work for this node gives a default EmulatorPort and no message; the
// reason is thrown away. ParseSettings() reports such patterns beforehand, but only when MODE is
// emulator.
EmulatorPort Settings::Emulator(int node) const { return EmulatorPortFor(emulator, node, nullptr).value_or(EmulatorPort{}); }

std::string Settings::ScreenPath(int node) const {
  if (screen.empty()) return {};
  std::string path = Expand(screen, bbs, node);
  return path[0] == '/' ? path : NodeDir(node) + "/" + path;
}

// Splits at blanks and tabs only. Quotes inside the value have no meaning here, so a single switch
// cannot contain a blank.
std::vector<std::string> Settings::SwitchWords() const {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < switches.size()) {
    std::size_t start = switches.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    std::size_t end = switches.find_first_of(" \t", start);
    words.push_back(switches.substr(start, end - start));
    // After the last word this is npos, which is past switches.size() and ends the loop.
    at = end;
  }
  return words;
}

std::string SettingsRead::ProblemText(const SettingProblem& problem) const {
  return file + (problem.line > 0 ? " line " + std::to_string(problem.line) : "") + ": " + problem.text;
}

std::vector<std::string> SettingNames() {
  std::vector<std::string> names;
  for (const Rule& rule : Rules()) names.emplace_back(rule.name);
  return names;
}

std::string DefaultConfig(const std::string& program_dir) {
  constexpr const char* kSystem = "/etc/listara/call.conf";
  // A program in "/usr/local/bin" looks in "/usr/local/etc/listara/call.conf". One in "/usr/bin"
  // or "/bin", or in a directory not called bin, uses the system's file.
  if (!program_dir.ends_with("/bin")) return kSystem;
  std::string prefix = Parent(program_dir);
  return prefix == "/usr" || prefix == "/" ? kSystem : prefix + kSystem;
}

SettingsRead ParseSettings(std::string_view text, const std::string& file, const std::string& program_dir) {
  SettingsRead read;
  read.file = file;
  Settings& s = read.settings;
  // These two defaults depend on where the program is, so they are set before any line can replace
  // them: "/usr/local/bin" gives "/usr/local/bin/listara" and "/usr/local/libexec/listara".
  s.door = program_dir + "/listara";
  s.adapters = Parent(program_dir) + "/libexec/listara";
  std::vector<SettingSource> given;

  int number = 0;
  while (!text.empty()) {
    ++number;
    std::size_t end = text.find('\n');
    std::string line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A # counts only at the start of a line. After a value it is part of the value:
    // "SCREEN=LAST.LOG # log" names a file "LAST.LOG # log".
    if (line.empty() || line[0] == '#') continue;
    if (line.starts_with("export ")) line = Trimmed(line.substr(7));
    auto problem = [&](const std::string& what) { read.problems.push_back({number, what}); };
    std::size_t eq = line.find('=');
    std::string name = line.substr(0, eq);
    // With no = at all, name is the whole line. A blank before the = fails ValidName(), which is
    // why the message speaks of blanks.
    if (eq == std::string::npos || !ValidName(name)) {
      problem(line + " is not NAME=value: write each setting as NAME=value on a line of its own (no blanks around =)");
      continue;
    }
    std::string written = line.substr(eq + 1);
    // written keeps the quotes, for messages and the sources list; value loses them and is what
    // the rules see.
    std::string value = written;
    if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
      // The size test catches a value that is one lone quote, whose first and last characters are
      // the same one.
      if (value.size() < 2 || value.back() != value[0]) {
        problem(name + "=" + written + ": the quote " + std::string(1, value[0]) + " is not closed: end the value with " +
                std::string(1, value[0]));
        continue;
      }
      value = value.substr(1, value.size() - 2);
    }
    // Handled before the table lookup: names with this prefix are passed on to the door without a
    // check of their values, apart from the few that listara-call sets itself.
    if (name.starts_with("LISTARA_")) {
      if (std::string taken = TakenByTheCall(name); !taken.empty()) {
        problem(taken);
        continue;
      }
      // The last line wins for the door too, which would take the first of two.
      std::erase_if(s.door_environment, [&](const std::string& line) { return line.starts_with(name + "="); });
      s.door_environment.push_back(name + "=" + value);
      continue;
    }
    const Rule* rule = FindRule(name);
    if (rule == nullptr) {
      problem(UnknownName(name));
      continue;
    }
    if (std::string wrong = rule->take(s, value); !wrong.empty()) {
      // The parts make one sentence: NODES=9-2 gives "NODES=9-2 runs backwards: write NODES=2-9".
      // The refused line does not enter given, so an earlier accepted line for the same name stays
      // in force and stays its source.
      read.problems.push_back({number, name + "=" + written + " " + wrong, name});
      continue;
    }
    // Keeps one entry per name, the last accepted line, which is the one whose value is in s.
    std::erase_if(given, [&](const SettingSource& g) { return g.name == name; });
    given.push_back({name, number, written});
  }

  // Gives 0 for a setting left at its default, which ProblemText() then shows without a line
  // number.
  auto line_of = [&given](const char* name) {
    for (const SettingSource& g : given)
      if (g.name == name) return g.line;
    return 0;
  };
  if (s.NodeCount() > 1 && s.node_dir.find("{node}") == std::string::npos) {
    // $BBS/NODE wants the number after it; $BBS/nodes a directory for each in it.
    std::string last = s.node_dir.substr(s.node_dir.find_last_of('/') + 1);
    // Capitals are only for the comparison; the suggestion keeps the spelling in the file, so
    // "$BBS/node" is answered with "$BBS/node{node}".
    for (char& c : last) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string instead = s.node_dir + (last == "NODE" || last == "N" ? "{node}" : "/NODE{node}");
    read.problems.push_back({line_of("NODEDIR"), "NODEDIR=" + s.node_dir + " has no {node}, so all " +
                                                     std::to_string(s.NodeCount()) +
                                                     " nodes would share one directory: write NODEDIR=" + instead +
                                                     " or the like",
                             "NODEDIR"});
  }
  if (s.mode == CallMode::kEmulator) {
    // The BBS writes each call's drop file: listara-call must not.
    for (const SettingSource& g : given)
      if (g.name == "DROP_FILE" && s.drop == DropMode::kGuest)
        read.problems.push_back({g.line, "DROP_FILE=guest does not go with MODE=emulator, where the BBS writes each "
                                         "call's drop file: leave DROP_FILE out",
                                 "DROP_FILE"});
    // Comes after the loop above, which needs the value from the file, and before the sources are
    // listed, so that an unset DROP_FILE is shown as keep.
    s.drop = DropMode::kKeep;
    // Points at the EMULATOR line, or, when that setting is a default, at the MODE line that
    // brought it into use.
    int line = line_of("EMULATOR") > 0 ? line_of("EMULATOR") : line_of("MODE");
    if (s.NodeCount() > 1 && !PatternHasNode(s.emulator)) {
      read.problems.push_back({line, "EMULATOR=" + s.emulator + " has no {node}, so all " +
                                         std::to_string(s.NodeCount()) +
                                         " nodes would call one emulator: write EMULATOR=127.0.0.1:{5000+node} or the "
                                         "like, a port for each node",
                               "EMULATOR"});
    } else {
      for (int node = s.first_node; node <= s.last_node; ++node) {
        std::string wrong;
        if (!EmulatorPortFor(s.emulator, node, &wrong)) {
          read.problems.push_back({line, "EMULATOR=" + s.emulator + " " + wrong, "EMULATOR"});
          // One failing node is enough; going on could repeat much the same problem for up to 255
          // nodes.
          break;
        }
      }
    }
  }
  for (const Rule& rule : Rules()) {
    SettingSource source{rule.name, line_of(rule.name), ""};
    for (const SettingSource& g : given)
      if (g.name == rule.name) source.written = g.written;
    // No accepted line gave this setting, so the value in force is shown in its place, even if a
    // refused line named it.
    if (source.line == 0) source.written = rule.shown_default(s);
    read.sources.push_back(source);
  }
  std::sort(read.problems.begin(), read.problems.end(),
            [](const SettingProblem& a, const SettingProblem& b) { return a.line < b.line; });
  return read;
}

SettingsRead ReadSettings(const std::string& file, const std::string& program_dir) {
  // O_NONBLOCK keeps the open from waiting for a writer if the name turns out to be a FIFO.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  std::string text;
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    char chunk[8192];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      // Saved before close() can change errno. A directory, for one, opens without error and fails
      // only here, with EISDIR.
      if (n < 0) error = errno;
      if (n <= 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
      if (text.size() > kMaxFileBytes) {
        error = EFBIG;
        break;
      }
    }
    ::close(fd);
  }
  if (error != 0) {
    // What was read before the error is dropped. Parsing an empty text still fills in the defaults
    // and the sources, so the caller gets a complete result with the read error as its first
    // problem.
    SettingsRead read = ParseSettings("", file, program_dir);
    read.problems.insert(read.problems.begin(),
                         {0, std::string("cannot be read: ") + std::strerror(error) +
                                 (error == ENOENT ? ": write one (see listara-call(1)), or name another with --config FILE"
                                                  : "")});
    return read;
  }
  return ParseSettings(text, file, program_dir);
}

}  // namespace call
