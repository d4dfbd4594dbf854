/*
 * Failures go into a process-wide ring of eight slots, from which the lookups read backwards,
 * newest first. A note is completed as it is stored: when the error says the path is absent and no
 * words came with it, the directories on the way are probed at that moment. The two formatting
 * functions work on the failure they are given and never touch the ring.
 */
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
  // Goes on growing past kKept, so Nth has to test age against both.
  std::size_t count = 0;  // notes made since the last Forget
  std::size_t next = 0;   // where the next one goes
};

History& Notes() {
  static History history;
  return history;
}

// After ten notes next is 2, so age 0 is slot 1 and age 3 is slot (2+8-1-3)%8 = 6. The pointer
// leads into the ring, and later notes reuse its slot.
const HostFailure* Nth(std::size_t age) {
  History& h = Notes();
  if (age >= h.count || age >= kKept) return nullptr;
  return &h.notes[(h.next + kKept - 1 - age) % kKept];
}

}  // namespace

std::string MissingDirectoryReason(const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  std::size_t end = path.find_last_of('/');
  struct stat st;
  auto is_directory = [&st](const std::string& dir) { return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode); };
  if (end == 0 || is_directory(path.substr(0, end))) return {};
  // Starts at 1 to skip the root slash, and stops at the last one, so the file name itself is
  // never probed.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos && slash <= end;
       slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (is_directory(prefix)) continue;
    // stat found it, but as something else: a file where a directory should be.
    if (::stat(prefix.c_str(), &st) == 0) return prefix + " is not a directory";
    return "there is no directory " + prefix;
  }
  // Reached only if a directory turned up between the two checks.
  return {};
}

void NoteHostFailure(HostFailure failure) {
  if ((failure.error == ENOENT || failure.error == ENOTDIR) && failure.reason.empty())
    failure.reason = MissingDirectoryReason(failure.host_path);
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
  // The old strings stay in their slots; a count of zero hides them.
  h.count = 0;
  h.next = 0;
}

std::string HostReason(const HostFailure& failure) {
  // strerror(0) would report success, so a zero error adds no text.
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
