// DOS file services on the host: handles, open modes with sharing, the
// file pointer, region locks, find-first and attributes. Every call gives a
// DOS error code (0 for success); DOS paths are resolved through the drive
// map (case-insensitively), host errors through dos_errors.h. A failed open,
// create, read or write also notes the host path and errno behind its code
// (host_failure.h); the lookups (find-first, attributes, delete) fail as a
// matter of course and note nothing.
//
// Each DosFiles is one process's handle table. The machine owns the
// program's; the simulated machine keeps a second one as "another process"
// that can hold files against the program (sharing is checked between
// open file descriptions, so two tables in one process meet as two
// processes would).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"

namespace platform {

class Machine;

using DosHandle = std::int16_t;
inline constexpr DosHandle kNoHandle = -1;

// The DOS open mode byte: access in bits 0-2, sharing in bits 4-6.
inline constexpr std::uint8_t kAccessRead = 0x00;
inline constexpr std::uint8_t kAccessWrite = 0x01;
inline constexpr std::uint8_t kAccessReadWrite = 0x02;
inline constexpr std::uint8_t kAccessMask = 0x07;
inline constexpr std::uint8_t kShareCompatibility = 0x00;
inline constexpr std::uint8_t kShareDenyAll = 0x10;
inline constexpr std::uint8_t kShareDenyWrite = 0x20;
inline constexpr std::uint8_t kShareDenyRead = 0x30;
inline constexpr std::uint8_t kShareDenyNone = 0x40;
inline constexpr std::uint8_t kShareMask = 0x70;
inline constexpr std::uint8_t kNoInherit = 0x80;

// File attributes.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

enum class SeekFrom : std::uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// Packed DOS time and date: hours<<11 | minutes<<5 | seconds/2, and
// (year-1980)<<9 | month<<5 | day.
std::uint16_t PackDosTime(int hour, int minute, int second);
std::uint16_t PackDosDate(int year, int month, int day);

struct FoundFile {
  std::uint8_t attributes = 0;
  std::uint16_t time = 0;  // packed, local time of the last change
  std::uint16_t date = 0;  // packed
  std::uint32_t size = 0;
  std::string name;  // the host name in capitals
};

// Why a path's drive gives no host path, as the notes say it: "drive Q: is
// not mapped (LISTARA_DRIVE_Q is not set)".
std::string UnmappedDriveReason(std::string_view dos_path);

// Looks at a host file without opening it for use, for listara --check,
// which writes nothing, makes nothing, waits for nothing and holds no file.
// Each asks the host the question a later call would meet (the open for
// appending, the create, the run) without making that call; the errors
// are the host's errno, 0 when the call would be let through.
struct HostFileLook {
  int error = 0;        // why nothing could be looked at: ENOENT when nothing is there
  bool exists = false;  // something is there (error is 0)
  bool regular = false;
  bool directory = false;
  std::time_t written_at = 0;   // when it was last written; 0 when unknown
  std::int64_t written_ago = 0;  // seconds since then, by the host's clock
};
HostFileLook LookAtHostFile(const std::string& host_path);
// A directory to look in: it can be listed and entered.
int HostDirectoryReadable(const std::string& dir);
// A directory to make a file in, or to remove one from.
int HostDirectoryWritable(const std::string& dir);
// A plain file that is there: opened for appending (never waiting for a
// FIFO or a device) and closed at once, nothing written.
int HostFileAppendable(const std::string& host_path);
// A program to run.
int HostFileRunnable(const std::string& host_path);

// Counts of what was asked of one handle table, for tests and benchmarks.
struct DosFileCounters {
  std::uint64_t opens = 0;  // open and create attempts
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
};

class DosFiles {
 public:
  // Paths through the machine's drive map and current directory.
  explicit DosFiles(Machine& machine);
  // A table of its own, for tools that run without a machine.
  DosFiles(DriveMap drives, std::string host_cwd);
  ~DosFiles();  // closes every handle still open
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // 3Ch: makes the file or empties it, open read/write in compatibility
  // mode. An existing file that another open denies writing to is left
  // untouched (5).
  std::uint16_t Create(std::string_view dos_path, std::uint8_t attributes, DosHandle& handle);
  // 5Bh: like Create, but only when no such file exists (80 otherwise).
  std::uint16_t CreateNew(std::string_view dos_path, std::uint8_t attributes, DosHandle& handle);
  // 3Dh: opens an existing file with an access and sharing mode. What is no
  // regular file (a directory; for reading, a FIFO, a device or a socket)
  // gives 5, and no open ever waits for a FIFO's other end.
  std::uint16_t Open(std::string_view dos_path, std::uint8_t mode, DosHandle& handle);
  // 3Eh.
  std::uint16_t Close(DosHandle handle);
  // 3Fh: done is the number of bytes read, 0 at the end of the file. Read
  // errors come as the run time's numbers (100 for a device error).
  std::uint16_t Read(DosHandle handle, void* buffer, std::size_t count, std::size_t& done);
  // 40h: a full disk gives a short count; nothing written at all gives 101.
  // A count of 0 cuts the file at the file pointer.
  std::uint16_t Write(DosHandle handle, const void* buffer, std::size_t count, std::size_t& done);
  // 42h: moves the file pointer and gives the new position.
  std::uint16_t Seek(DosHandle handle, std::int32_t offset, SeekFrom from, std::uint32_t& position);
  // No DOS service: from now on every write of this handle lands at the end
  // of the file as it is at that write, whoever else writes there (the
  // host's O_APPEND), and leaves the file pointer after it. For a file that
  // other programs append to on their own, with no lock of ours.
  std::uint16_t AppendAtEnd(DosHandle handle);
  // 5Ch: an exclusive lock on a byte range (33 when another open holds any
  // of it); the lock ends with Unlock or the close of the handle. Region
  // locks are advisory here: they stop other locks, not reads and writes.
  std::uint16_t Lock(DosHandle handle, std::uint32_t offset, std::uint32_t length);
  std::uint16_t Unlock(DosHandle handle, std::uint32_t offset, std::uint32_t length);
  // 41h: a file that any open holds through these services is not deleted (5).
  std::uint16_t Delete(std::string_view dos_path);
  // 4Eh: the first entry matching the name (* and ? in its last part) that
  // the attribute mask admits; normal files always match. 2 when none.
  std::uint16_t FindFirst(std::string_view dos_path, std::uint8_t attributes, FoundFile& found);
  // 43h (get).
  std::uint16_t GetAttributes(std::string_view dos_path, std::uint8_t& attributes);
  // 47h with the drive: "C:\BBS", "C:\" at the root. Empty when no drive
  // holds the working directory (C: and Z: both mapped elsewhere): there
  // is no DOS name for it, and another drive's root would be another place.
  std::string CurrentDirectory() const;

  // The host path a DOS path resolves to (for messages and tests).
  HostPath Resolve(std::string_view dos_path) const;
  bool IsOpen(DosHandle handle) const;
  std::size_t OpenCount() const;
  const DosFileCounters& counters() const { return counters_; }

  // For the simulated machine: reads of this file fail with code until the
  // machine's tick counter reaches until_ms (a conflict no sharing mode shows).
  void FailReads(std::string_view dos_path, std::uint16_t code, std::uint64_t until_ms);

  static constexpr std::size_t kMaxHandles = 255;

 private:
  struct Entry {
    int fd = -1;
    std::uint8_t access = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::string dos_path;  // for the note when a read or write fails
    std::string host_path;
  };
  struct ReadFault {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint16_t code = 0;
    std::uint64_t until_ms = 0;
  };

  const DriveMap& Drives() const;
  const std::string& Cwd() const;
  std::uint16_t PathError(const HostPath& path) const;
  std::uint16_t OpenHost(std::string_view dos_path, int flags, std::uint8_t mode, bool truncate,
                         DosHandle& handle);
  Entry* Find(DosHandle handle);
  std::uint16_t FaultFor(const Entry& entry);

  Machine* machine_ = nullptr;
  DriveMap own_drives_;
  std::string own_cwd_;
  std::vector<Entry> handles_;  // index = handle - kFirstHandle
  std::vector<ReadFault> faults_;
  DosFileCounters counters_;
};

}  // namespace platform
