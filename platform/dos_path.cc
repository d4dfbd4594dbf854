#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Folds ASCII letters alone, independent of the locale, so the bytes of UTF-8 names pass
// unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// Runs of separators and those at either end give no empty parts: "\SF//X\" yields "SF" and "X".
// The parts are views into the argument, so its text must outlive them.
std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    if (i > start) parts.push_back(path.substr(start, i - start));
  }
  return parts;
}

// The size test keeps the host root "/" from becoming empty.
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// stat follows symbolic links, so a link to a directory counts as one; a failed call counts as not
// a directory.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

}  // namespace

// Folding is done on the text, so symbolic links are not followed: "../bbs" from "/srv/x" becomes
// "/srv/bbs". A ".." at the root is dropped.
std::string AbsoluteHostPath(std::string_view path, const std::string& host_cwd) {
  // Has to stay a named string for the whole function, because the kept parts point into it.
  std::string joined = (!path.empty() && path[0] == '/') ? std::string(path)
                                                          : host_cwd + "/" + std::string(path);
  std::vector<std::string_view> kept;
  for (std::string_view part : SplitComponents(joined)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string out;
  for (std::string_view part : kept) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::string ResolveName(const std::string& host_dir, std::string_view name, bool* found) {
  std::string exact = Join(host_dir, name);
  struct stat st;
  // lstat accepts a dangling link as an existing name. Trying the exact spelling first also
  // settles which file is meant when two names differ in case alone.
  if (::lstat(exact.c_str(), &st) == 0) {
    if (found) *found = true;
    return exact;
  }
  if (name != "." && name != "..") {
    // The unique_ptr closes the directory on the early return below. If it cannot be opened, the
    // name counts as not found.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(host_dir.empty() ? "." : host_dir.c_str()),
                                            &::closedir);
    if (dir) {
      // Entries come in the order the host returns them, unsorted, and the first match wins.
      while (dirent* entry = ::readdir(dir.get())) {
        if (EqualNoCase(entry->d_name, name)) {
          if (found) *found = true;
          return Join(host_dir, entry->d_name);
        }
      }
    }
  }
  if (found) *found = false;
  return exact;
}

DriveMap::DriveMap() {
  roots_['C' - 'A'] = "/";
  roots_['Z' - 'A'] = "/";
}

DriveMap DriveMap::FromEnvironment(const std::vector<std::string>& environment,
                                   const std::string& host_cwd) {
  DriveMap map;
  static constexpr std::string_view kPrefix = "LISTARA_DRIVE_";
  for (const std::string& entry : environment) {
    if (entry.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    std::size_t eq = entry.find('=');
    // Accepts exactly one character between the prefix and '='. The prefix has 14, so '=' must be
    // at index 15; "LISTARA_DRIVE_=x" has it at 14 and is skipped.
    if (eq != kPrefix.size() + 1) continue;
    char letter = Upper(entry[kPrefix.size()]);
    if (letter < 'A' || letter > 'Z') continue;
    std::string value = entry.substr(eq + 1);
    // An empty value keeps the drive's earlier mapping; AbsoluteHostPath would otherwise turn it
    // into the working directory.
    if (value.empty()) continue;
    map.Map(letter, AbsoluteHostPath(value, host_cwd));
  }
  return map;
}

void DriveMap::Map(char letter, std::string host_root) {
  letter = Upper(letter);
  if (letter < 'A' || letter > 'Z') return;
  // DriveOf expects a '/' right after the root's text, so a stored trailing slash would stop paths
  // below the root from matching.
  roots_[letter - 'A'] = StripTrailingSlashes(std::move(host_root));
}

std::optional<std::string> DriveMap::Root(char letter) const {
  letter = Upper(letter);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return roots_[letter - 'A'];
}

// Returns 0 when no root holds the path, which callers must test before using the letter as an
// index.
char DriveMap::DriveOf(std::string_view host_path) const {
  char best = 0;
  std::size_t best_length = 0;
  for (int i = 0; i < 26; ++i) {
    if (!roots_[i]) continue;
    const std::string& root = *roots_[i];
    // The character after the prefix must be a slash, so root "/srv/bbs" does not claim
    // "/srv/bbsx".
    bool holds = root == "/" || host_path == root ||
                 (host_path.size() > root.size() && host_path.compare(0, root.size(), root) == 0 &&
                  host_path[root.size()] == '/');
    // The host root counts as length 0, so a deeper root beats it. The strict comparison below
    // keeps the earlier letter on a tie.
    std::size_t length = root == "/" ? 0 : root.size();
    if (holds && (best == 0 || length > best_length)) {
      best = static_cast<char>('A' + i);
      best_length = length;
    }
  }
  return best;
}

std::string DriveMap::ToDos(std::string_view host_path) const {
  char drive = DriveOf(host_path);
  if (drive == 0) return {};
  const std::string& root = *roots_[drive - 'A'];
  std::string_view rest = host_path.substr(root == "/" ? 0 : root.size());
  std::string out{drive, ':', '\\'};
  for (std::string_view part : SplitComponents(rest)) {
    // The text starts as "D:\", so the first part needs no separator before it.
    if (out.back() != '\\') out += '\\';
    for (char c : part) out += Upper(c);
  }
  return out;
}

HostPath DriveMap::ToHost(std::string_view dos_path, const std::string& host_cwd) const {
  HostPath result;
  std::string base;
  std::string floor = "/";  // ".." never climbs above the drive's root
  std::string_view rest = dos_path;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    char letter = Upper(rest[0]);
    rest.remove_prefix(2);
    std::optional<std::string> root = Root(letter);
    if (!root) {
      result.drive_invalid = true;
      // The DOS text is handed back unchanged here, so callers must look at drive_invalid before
      // using the path on the host.
      result.path = dos_path;
      return result;
    }
    bool cwd_on_drive = DriveOf(host_cwd) == letter;
    // "C:A.TXT" starts in the working directory if DriveOf assigns that directory to C:, else at
    // the root. No directory is remembered per drive: with the default map and cwd "/home", which
    // counts as C:, "Z:A.TXT" starts at "/".
    base = (!rest.empty() && IsSeparator(rest[0])) || !cwd_on_drive ? *root : host_cwd;
    floor = *root;
  } else {
    char letter = DriveOf(host_cwd);
    floor = letter ? *roots_[letter - 'A'] : std::string("/");
    base = !rest.empty() && IsSeparator(rest[0]) ? floor : host_cwd;
  }

  std::vector<std::string_view> parts = SplitComponents(rest);
  std::string current = base.empty() ? "/" : base;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      // Already at the drive's root, so ".." has no effect; "C:\..\..\BBS" ends up as BBS under
      // the root.
      if (current == floor) continue;
      std::size_t slash = current.find_last_of('/');
      current = slash == 0 || slash == std::string::npos ? "/" : current.substr(0, slash);
      continue;
    }
    bool found = false;
    current = ResolveName(current, part, &found);
    bool last = i + 1 == parts.size();
    // The last part may be missing, since it may be about to be created. Earlier parts must be
    // directories, and a plain file in their place counts as missing. The walk goes on regardless,
    // so path is still filled in.
    if (!last && (!found || !IsDirectory(current))) result.directory_missing = true;
  }
  result.path = current;
  return result;
}

std::string DosPathList(std::string_view host_value, const DriveMap& drives,
                        const std::string& host_cwd) {
  bool host_style = host_value.find(';') == std::string_view::npos &&
                    host_value.find('\\') == std::string_view::npos &&
                    (host_value.empty() || host_value[0] == '/' ||
                     host_value.find(":/") != std::string_view::npos);
  if (!host_style) return std::string(host_value);
  std::string out;
  std::size_t start = 0;
  while (start <= host_value.size()) {
    std::size_t colon = host_value.find(':', start);
    std::string_view entry = host_value.substr(
        start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (!entry.empty()) {
      std::string dos = drives.ToDos(AbsoluteHostPath(entry, host_cwd));
      // Directories outside the mapped drives have no DOS name and are left out of the list.
      if (!dos.empty()) {
        if (!out.empty()) out += ';';
        out += dos;
      }
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return out;
}

std::string DosEnvironmentEntry(std::string_view entry, const DriveMap& drives,
                                const std::string& host_cwd) {
  if (entry.compare(0, 5, "PATH=") == 0)
    return "PATH=" + DosPathList(entry.substr(5), drives, host_cwd);
  std::size_t eq = entry.find('=');
  if (eq == std::string_view::npos) return std::string(entry);
  auto trim = [](std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
  };
  std::string_view value = trim(entry.substr(eq + 1));
  // Rewrites an absolute host directory alone. Blanks around the name and value are ignored for
  // this test, but entries that fail it are returned untouched.
  if (!EqualNoCase(trim(entry.substr(0, eq)), "SFPATH") || value.empty() || value[0] != '/' ||
      value.find('\\') != std::string_view::npos)
    return std::string(entry);
  std::string dos = drives.ToDos(AbsoluteHostPath(value, host_cwd));
  if (dos.empty()) return std::string(entry);
  // Keeps the name as written up to '=', while blanks around the value are dropped: "sfpath=
  // /srv/bbs/SF " becomes "sfpath=C:\SF" when C: is "/srv/bbs".
  return std::string(entry.substr(0, eq + 1)) + dos;
}

}  // namespace platform
