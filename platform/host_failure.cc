#include "platform/host_failure.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

constexpr std::size_t kKept = 8;

struct History {
  std::array<HostFailure, kKept> notes;
  std::size_t count = 0;  // notes made since the last Forget
  std::size_t next = 0;   // where the next one goes
};

History& Notes() {
  static History history;
  return history;
}

const HostFailure* Nth(std::size_t age) {
  History& h = Notes();
  if (age >= h.count || age >= kKept) return nullptr;
  return &h.notes[(h.next + kKept - 1 - age) % kKept];
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// For a name that is not there: the first directory on its way that is
// missing too, which is what a wrong drive mapping looks like. Empty when
// the file's own directory is there.
std::string MissingDirectory(const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  std::size_t end = path.find_last_of('/');
  if (end == 0 || IsDirectory(path.substr(0, end))) return {};
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos && slash <= end;
       slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (!IsDirectory(prefix)) return prefix;
  }
  return {};
}

}  // namespace

void NoteHostFailure(HostFailure failure) {
  if ((failure.error == ENOENT || failure.error == ENOTDIR) && failure.reason.empty()) {
    std::string missing = MissingDirectory(failure.host_path);
    if (!missing.empty()) failure.reason = "there is no directory " + missing;
  }
  History& h = Notes();
  h.notes[h.next] = std::move(failure);
  h.next = (h.next + 1) % kKept;
  ++h.count;
}

const HostFailure* LastHostFailure() { return Nth(0); }

const HostFailure* LastHostFailure(std::uint16_t dos_code) {
  for (std::size_t age = 0; const HostFailure* f = Nth(age); ++age)
    if (f->dos_code == dos_code) return f;
  return nullptr;
}

void ForgetHostFailures() {
  History& h = Notes();
  h.count = 0;
  h.next = 0;
}

std::string HostReason(const HostFailure& failure) {
  std::string text = failure.error != 0 ? std::strerror(failure.error) : "";
  if (!failure.reason.empty()) text += text.empty() ? failure.reason : " (" + failure.reason + ")";
  return text;
}

std::string DescribeHostFailure(const HostFailure& failure) {
  std::string text = failure.name;
  // A setting that names the path itself ("LISTARA_COM1=/dev/ttyS0") needs it only once.
  if (!failure.host_path.empty() && !std::string_view(failure.name).ends_with(failure.host_path))
    text += text.empty() ? failure.host_path : " (" + failure.host_path + ")";
  std::string reason = HostReason(failure);
  if (!reason.empty()) text += text.empty() ? reason : ": " + reason;
  return text;
}

}  // namespace platform
