// Reading back what a zip archive holds, from its central directory, so
// that the PKZIP adapter can say "the archive holds the file" from the
// archive itself rather than from the archiver's word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace adapters {

struct ZipEntry {
  std::string name;
  std::uint32_t crc32 = 0;
  std::uint64_t size = 0;  // uncompressed
};

// The entries of the archive at `path`; nullopt with `problem` set when it
// cannot be read or is not a zip archive this reader understands (ZIP64
// archives, which only files past 4 GB need, are not read).
std::optional<std::vector<ZipEntry>> ReadZipDirectory(const std::string& path, std::string& problem);

// The CRC-32 (as zip records it) and size of a file; nullopt when it cannot
// be read.
struct FileSum {
  std::uint32_t crc32 = 0;
  std::uint64_t size = 0;
};
std::optional<FileSum> SumFile(const std::string& path);

}  // namespace adapters
