#include "environment/unknown_switches.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace environment {
namespace {

struct Known {
  const char* name;  // as the manual spells it
  bool value;        // takes a value after ':' or '='
};
constexpr Known kKnown[] = {
    {"LOG", true},       {"NOLOG", false},    {"cmdline", true},  {"sec", true},       {"DAT", true},
    {"DOOR.SYS", false}, {"L", false},        {"POS", true},      {"ANSI", false},     {"SYSOP", false},
    {"FRONTEND", false}, {"DTELOCK", false},  {"NOLABELS", false}, {"NOTRAP", false},  {"TRAP", false},
    {"syncdelay", true}, {"DEBUG", false},    {"SHHH", false},
};

bool IsSwitchStart(char c) { return c == '/' || c == '-'; }
bool IsNameEnd(char c) { return c == ' ' || c == '/' || c == '-' || c == ':' || c == '='; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

const Known* Find(std::string_view name) {
  std::string wanted = Upper(name);
  for (const Known& k : kKnown)
    if (Upper(k.name) == wanted) return &k;
  return nullptr;
}

bool IsLevel(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Edits between two names, a swap of neighbours counting as one.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::string x = Upper(a), y = Upper(b);
  std::vector<std::vector<std::size_t>> d(x.size() + 1, std::vector<std::size_t>(y.size() + 1));
  for (std::size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    for (std::size_t j = 1; j <= y.size(); ++j) {
      std::size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[x.size()][y.size()];
}

ShortText Form(const Known& k) { return ShortText("/") + k.name + (k.value ? "=" : ""); }

// The known switch a name is a slip of: one edit away for short names,
// two for long ones; none for names of one or two letters.
ShortText Suggestion(std::string_view name) {
  std::size_t allowed = name.size() <= 2 ? 0 : name.size() <= 4 ? 1 : 2;
  const Known* best = nullptr;
  std::size_t best_distance = allowed + 1;
  for (const Known& k : kKnown) {
    std::size_t d = Distance(name, k.name);
    if (d < best_distance) {
      best = &k;
      best_distance = d;
    }
  }
  return best ? Form(*best) : ShortText();
}

}  // namespace

std::vector<UnknownSwitch> UnknownSwitches(const ShortText& line) {
  std::vector<UnknownSwitch> found;
  std::string_view text = line.View();
  std::size_t i = 0, n = text.size();
  while (i < n) {
    while (i < n && text[i] == ' ') ++i;
    if (i >= n) break;
    if (!IsSwitchStart(text[i])) {
      std::size_t start = i;
      while (i < n && text[i] != ' ') ++i;
      std::string_view word = text.substr(start, i - start);
      ShortText suggestion;
      std::size_t eq = word.find_first_of(":=");
      if (const Known* k = eq == std::string_view::npos ? nullptr : Find(word.substr(0, eq)); k && k->value)
        suggestion = Form(*k);
      found.push_back({ShortText(word), suggestion});
      continue;
    }
    // One word may hold several switches: every '/' or '-' outside a value
    // starts the next.
    do {
      std::size_t start = i++;
      std::size_t name_start = i;
      while (i < n && !IsNameEnd(text[i])) ++i;
      std::string_view name = text.substr(name_start, i - name_start);
      bool has_value = i < n && (text[i] == ':' || text[i] == '=');
      if (has_value) {
        bool quoted = false;
        for (++i; i < n; ++i) {
          if (IsQuote(text[i])) quoted = !quoted;
          else if (!quoted && (text[i] == ' ' || IsSwitchStart(text[i]))) break;
        }
      }
      if (name.empty()) continue;
      const Known* k = Find(name);
      // A value switch wants its value, a flag wants none, and so does the
      // switch made of a caller's level (/20).
      bool taken = k ? k->value == has_value : IsLevel(name) && !has_value;
      if (taken) continue;
      found.push_back({ShortText(text.substr(start, i - start)), k ? Form(*k) : Suggestion(name)});
    } while (i < n && IsSwitchStart(text[i]));
  }
  return found;
}

}  // namespace environment
