/*
 * Parses a zip archive's central directory into names, CRC-32s and sizes, and computes the same
 * CRC-32 and size for a file on disk, so a caller can compare the two. The directory is reached
 * from the back: the end record in the file's tail gives its position, it is read whole, and its
 * records are walked in order. Each read or format failure yields nullopt, with the reason in
 * `problem` for the archive reader. No member data is decompressed or checked.
 */
#include "tools/zip_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace adapters {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEntrySize = 46;
constexpr std::size_t kMaxComment = 0xFFFF;

// Little-endian: bytes 50 4B give 0x4B50. The casts stop a byte above 0x7F from being
// sign-extended over the other bits. Callers check beforehand that the offset is within the
// string.
std::uint32_t Get16(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}
std::uint32_t Get32(const std::string& b, std::size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

// Closes the descriptor on every return path; copying is deleted because two owners would close
// the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Exactly `size` bytes at `offset`, or false.
bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
  out.assign(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before `size` bytes came, for instance because it shrank after its
    // size was taken.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::array<std::uint32_t, 256> CrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Eight shifts, one per bit. For i = 128 the set bit reaches the bottom after seven, so the
    // eighth gives table[128] = 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

}  // namespace

std::optional<std::vector<ZipEntry>> ReadZipDirectory(const std::string& path, std::string& problem) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    problem = std::string("cannot be opened: ") + std::strerror(errno);
    return std::nullopt;
  }
  std::uint64_t file_size = static_cast<std::uint64_t>(st.st_size);
  if (file_size < kEndSize) {
    problem = "is too short to be a zip archive";
    return std::nullopt;
  }
  // The end record sits in the last 22 bytes plus at most 64 KB of comment;
  // the last one whose comment reaches exactly to the end of the file counts.
  std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + kMaxComment);
  std::uint64_t tail_start = file_size - tail_size;
  std::string tail;
  if (!ReadAt(fd.get(), tail_start, static_cast<std::size_t>(tail_size), tail)) {
    problem = "cannot be read";
    return std::nullopt;
  }
  std::size_t end_at = std::string::npos;
  // The decrement happens in the test, so the first offset tried is size - 22 and the last is 0; a
  // 22-byte file gets exactly one try.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (Get32(tail, at) == kEndSignature && at + kEndSize + Get16(tail, at + 20) == tail.size()) {
      end_at = at;
      break;
    }
  }
  if (end_at == std::string::npos) {
    problem = "is not a zip archive (no end of central directory)";
    return std::nullopt;
  }
  std::uint32_t count = Get16(tail, end_at + 10);
  std::uint32_t dir_size = Get32(tail, end_at + 12);
  std::uint32_t dir_offset = Get32(tail, end_at + 16);
  if (count == 0xFFFF || dir_size == 0xFFFFFFFFu || dir_offset == 0xFFFFFFFFu) {
    problem = "is a ZIP64 archive, which is not read here";
    return std::nullopt;
  }
  if (Get16(tail, end_at + 4) != 0 || Get16(tail, end_at + 6) != 0) {
    problem = "spans several disks";
    return std::nullopt;
  }
  std::uint64_t end_offset = tail_start + end_at;
  // Added in 64 bits, since 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 and pass. The check also
  // keeps the buffer read next smaller than the file.
  if (std::uint64_t{dir_offset} + dir_size > end_offset) {
    problem = "has a central directory that lies outside the file";
    return std::nullopt;
  }
  std::string dir;
  if (!ReadAt(fd.get(), dir_offset, dir_size, dir)) {
    problem = "cannot be read";
    return std::nullopt;
  }

  std::vector<ZipEntry> entries;
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // `at` never passes dir.size(), because a record is stepped over only once it is known to fit,
    // so the subtraction cannot wrap.
    if (dir.size() - at < kEntrySize || Get32(dir, at) != kEntrySignature) {
      problem = "has a damaged central directory";
      return std::nullopt;
    }
    std::size_t name_length = Get16(dir, at + 28);
    std::size_t extra_length = Get16(dir, at + 30);
    std::size_t comment_length = Get16(dir, at + 32);
    // The three variable parts follow the fixed 46 bytes: a record for "L.TXT" with no extra field
    // or comment takes 51.
    std::size_t record = kEntrySize + name_length + extra_length + comment_length;
    if (dir.size() - at < record) {
      problem = "has a damaged central directory";
      return std::nullopt;
    }
    std::uint32_t size = Get32(dir, at + 24);
    if (size == 0xFFFFFFFFu) {
      problem = "is a ZIP64 archive, which is not read here";
      return std::nullopt;
    }
    entries.push_back(ZipEntry{dir.substr(at + kEntrySize, name_length), Get32(dir, at + 16), size});
    at += record;
  }
  return entries;
}

std::optional<FileSum> SumFile(const std::string& path) {
  static const std::array<std::uint32_t, 256> table = CrcTable();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  FileSum sum;
  std::uint32_t crc = 0xFFFFFFFFu;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) crc = table[(crc ^ static_cast<std::uint8_t>(buffer[i])) & 0xFF] ^ (crc >> 8);
    sum.size += static_cast<std::uint64_t>(n);
  }
  // Undoes the all-ones start, so an empty file gives CRC 0 and size 0.
  sum.crc32 = crc ^ 0xFFFFFFFFu;
  return sum;
}

}  // namespace adapters
