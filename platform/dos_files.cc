/*
 * Carries out DOS file calls on host descriptors and answers with DOS error codes. Create,
 * CreateNew and Open all go through OpenHost, which resolves the path, opens the file, checks its
 * kind, claims its sharing mode and fills a slot in handles_ last. Later calls turn the handle
 * back into that slot with Find and work on its descriptor. Delete, FindFirst and GetAttributes
 * take a path, resolve it themselves and leave the handle table alone. The host checks at the end
 * use neither drive map nor handles and give plain errno values.
 */
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/dos_errors.h"
#include "platform/host_failure.h"
#include "platform/machine.h"
#include "platform/share_lock.h"

namespace platform {
namespace {

constexpr DosHandle kFirstHandle = 5;  // 0-4 are the standard devices

// DOS takes its names as ASCIIZ: nothing after a NUL counts.
std::string_view AsciiZ(std::string_view path) { return path.substr(0, path.find('\0')); }

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 name above 0x7F pass
// through as they are.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = Upper(c);
  return out;
}

// Matches without recursion by remembering the last star and where its text ended. On a mismatch
// that star takes one more character and matching resumes after it. With *ab against aab, the star
// first takes nothing, b fails against the second a, the star then takes the first a, and ab
// matches the rest.
bool WildMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left over may stand for nothing, but a ? left over fails the match, since it needs a
  // character.
  return p == pattern.size();
}

// DOS reads "*.*" as every name, with or without an extension.
bool DosMatch(std::string_view pattern, std::string_view name) {
  if (WildMatch(pattern, name)) return true;
  // The second try is for every pattern ending in .* and not just for *.*: README.* is cut to
  // README here and so finds a file without an extension.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return WildMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

// Hidden and system are never set, as the host mode has no such bits. Read-only means that nobody
// has a write bit, not that this process may not write.
std::uint8_t AttributesOf(const struct stat& st) {
  std::uint8_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
  else attributes |= kAttrArchive;
  if ((st.st_mode & 0222) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

void Describe(const struct stat& st, std::string_view name, FoundFile& found) {
  found.attributes = AttributesOf(st);
  tm local{};
  time_t when = st.st_mtime;
  ::localtime_r(&when, &local);
  // A packed date cannot go below 1980, so older files show as midnight on 1 January 1980.
  // PackDosDate alone would clamp the year but keep the month and day.
  if (local.tm_year + 1900 < 1980) {
    found.time = 0;
    found.date = PackDosDate(1980, 1, 1);
  } else {
    found.time = PackDosTime(local.tm_hour, local.tm_min, local.tm_sec);
    found.date = PackDosDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  }
  // The DOS size field has 32 bits; a larger file shows the greatest value instead of its size
  // modulo 4 GB.
  found.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.st_size);
  found.name = UpperName(name);
}

// The mask widens the search and never narrows it: with mask 0 normal and read-only files still
// pass, while a directory needs its own bit.
bool Admitted(std::uint8_t file_attributes, std::uint8_t mask) {
  if ((file_attributes & kAttrDirectory) && !(mask & kAttrDirectory)) return false;
  if ((file_attributes & kAttrHidden) && !(mask & kAttrHidden)) return false;
  if ((file_attributes & kAttrSystem) && !(mask & kAttrSystem)) return false;
  return true;
}

// Notes what the host said behind a DOS code, and gives the code.
std::uint16_t Failed(std::uint16_t code, std::string_view dos_path, const std::string& host_path, int error,
                     std::string reason = {}) {
  NoteHostFailure({code, std::string(dos_path), host_path, error, std::move(reason)});
  return code;
}


std::string NotAFileReason(const struct stat& st) {
  const char* kind = S_ISFIFO(st.st_mode)  ? "a FIFO"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                                            : "something";
  return std::string(kind) + ", not a regular file";
}

// A signal can interrupt an open, which is then simply repeated. The 0666 counts only when flags
// hold O_CREAT, and the umask narrows it.
int OpenRetrying(const char* path, int flags) {
  for (;;) {
    int fd = ::open(path, flags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

// Five bits hold the seconds, so they are halved and an odd second is lost: 13:45:30 and 13:45:31
// both give 26624 + 1440 + 15 = 28079.
std::uint16_t PackDosTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// The year has seven bits, 1980 to 2107. Without the clamp 2108 would shift out of the 16 bits and
// read as 1980. As an example, 15 March 2024 gives 22528 + 96 + 15 = 22639.
std::uint16_t PackDosDate(int year, int month, int day) {
  int years = std::clamp(year - 1980, 0, 127);
  return static_cast<std::uint16_t>((years << 9) | (month << 5) | day);
}

DosFiles::DosFiles(Machine& machine) : machine_(&machine) {}

// machine_ stays null here, which is what makes Drives and Cwd answer from these two members.
DosFiles::DosFiles(DriveMap drives, std::string host_cwd)
    : own_drives_(std::move(drives)), own_cwd_(std::move(host_cwd)) {}

DosFiles::~DosFiles() {
  for (Entry& entry : handles_)
    if (entry.fd >= 0) ::close(entry.fd);
}

const DriveMap& DosFiles::Drives() const { return machine_ ? machine_->drives() : own_drives_; }
const std::string& DosFiles::Cwd() const { return machine_ ? machine_->HostCwd() : own_cwd_; }

HostPath DosFiles::Resolve(std::string_view dos_path) const {
  return Drives().ToHost(AsciiZ(dos_path), Cwd());
}

// A result of 0 says nothing about the last part of the path; callers learn from their own stat or
// lstat whether the file exists.
std::uint16_t DosFiles::PathError(const HostPath& path) const {
  if (path.drive_invalid) return 15;
  if (path.directory_missing) return 3;
  return 0;
}

// Gives null for the standard devices, for kNoHandle, for numbers past the table and for closed
// slots. The pointer goes into handles_, so do not keep it across an open, which may grow the
// vector.
DosFiles::Entry* DosFiles::Find(DosHandle handle) {
  if (handle < kFirstHandle) return nullptr;
  std::size_t index = static_cast<std::size_t>(handle - kFirstHandle);
  if (index >= handles_.size() || handles_[index].fd < 0) return nullptr;
  return &handles_[index];
}

bool DosFiles::IsOpen(DosHandle handle) const {
  return const_cast<DosFiles*>(this)->Find(handle) != nullptr;
}

std::size_t DosFiles::OpenCount() const {
  return static_cast<std::size_t>(
      std::count_if(handles_.begin(), handles_.end(), [](const Entry& e) { return e.fd >= 0; }));
}

std::string UnmappedDriveReason(std::string_view dos_path) {
  char letter = dos_path.empty() ? '?' : Upper(dos_path[0]);
  return std::string("drive ") + letter + ": is not mapped (LISTARA_DRIVE_" + letter + " is not set)";
}

// The order of the steps matters: whatever changes the file or the table comes after the checks
// that could refuse the open. Each failure after the descriptor exists closes it, and the table is
// touched only once nothing can fail any more.
std::uint16_t DosFiles::OpenHost(std::string_view dos_path, int flags, std::uint8_t mode,
                                 bool truncate, DosHandle& handle) {
  // Set before the first return, so that a failed open leaves the caller a number that Find
  // refuses.
  handle = kNoHandle;
  ++counters_.opens;
  // Work on the host's files may take a while without a wait: what the
  // caller was sent before it goes out first.
  if (machine_) machine_->FlushOutput();
  std::string_view name = AsciiZ(dos_path);
  if (name.empty()) return Failed(2, name, "", 0, "no file name");
  ShareClaim claim;
  if (!ClaimForMode(mode, claim)) return Failed(12, name, "", 0, "an open mode DOS does not know");
  HostPath host = Resolve(name);
  if (host.drive_invalid) return Failed(15, name, "", 0, UnmappedDriveReason(name));
  if (host.directory_missing) return Failed(3, name, host.path, ENOENT);

  // Takes the lowest closed slot, or ends one past the last so that the table grows below. Nothing
  // is reserved yet, so a failure needs no undoing here.
  std::size_t index = 0;
  while (index < handles_.size() && handles_[index].fd >= 0) ++index;
  // The last usable index is 254, which gives handle 259.
  if (index >= kMaxHandles) return Failed(4, name, host.path, 0, "every DOS handle is in use");

  // Non-blocking, so that a FIFO with no writer is no open that waits.
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = OpenRetrying(host.path.c_str(), flags);
  bool readable = (flags & O_ACCMODE) != O_WRONLY;
  if (fd < 0 && errno == EACCES && (mode & kAccessMask) == kAccessWrite) {
    // A file we may write but not read: the open stands, but without a
    // read descriptor it cannot record its sharing mode.
    fd = OpenRetrying(host.path.c_str(), (flags & ~O_ACCMODE) | O_WRONLY);
    readable = false;
  }
  struct stat st;
  if (fd < 0 && errno == ENXIO && ::stat(host.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Failed(5, name, host.path, 0, NotAFileReason(st));  // a socket, or a FIFO nobody reads
  if (fd < 0) return Failed(DosErrorFromErrno(errno), name, host.path, errno);

  // errno is saved at once because the close below may change it.
  int stat_error = ::fstat(fd, &st) != 0 ? errno : 0;
  // The host lets a directory be opened for reading, so that case has to be caught here on the
  // open descriptor.
  if (stat_error != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Failed(5, name, host.path, stat_error != 0 ? stat_error : EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    // What the door reads is a file with an end: a FIFO, a device or a
    // socket is none, and DOS answers for what is not a file as it does for
    // a directory (5). Written to, a device stays what it is (/dev/null as
    // a log), now with writes that wait as they would.
    if ((mode & kAccessMask) == kAccessRead) {
      ::close(fd);
      return Failed(5, name, host.path, 0, NotAFileReason(st));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  // The claim must come before the truncation: a file that another open denies to us has to keep
  // its contents.
  if (readable && S_ISREG(st.st_mode) && !TakeShare(fd, claim)) {
    ::close(fd);
    return Failed(5, name, host.path, 0,
                  "another process holds it, with a sharing mode or a lock that denies this open");
  }
  // This is why Create does not pass O_TRUNC, which would empty the file during the open, before
  // its sharing was checked.
  if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    int error = errno;
    ::close(fd);
    return Failed(DosErrorFromErrno(error), name, host.path, error);
  }
  if (index == handles_.size()) handles_.emplace_back();
  // Only the access bits are kept, for Read and Write to test. Device and inode let FaultFor
  // recognise the file whatever path it was opened by.
  handles_[index] = Entry{fd, static_cast<std::uint8_t>(mode & kAccessMask), st.st_dev, st.st_ino,
                          std::string(name), host.path};
  handle = static_cast<DosHandle>(index + kFirstHandle);
  return 0;
}

std::uint16_t DosFiles::Create(std::string_view dos_path, std::uint8_t attributes,
                               DosHandle& handle) {
  std::uint16_t code = OpenHost(dos_path, O_RDWR | O_CREAT, kAccessReadWrite, true, handle);
  if (code == 0 && (attributes & kAttrReadOnly)) {
    struct stat st;
    Entry* entry = Find(handle);
    // Done after the open and on the descriptor, so this handle can still write the file while its
    // mode loses the write bits: 0644 becomes 0444.
    if (::fstat(entry->fd, &st) == 0) ::fchmod(entry->fd, st.st_mode & ~mode_t{0222});
  }
  return code;
}

std::uint16_t DosFiles::CreateNew(std::string_view dos_path, std::uint8_t attributes,
                                  DosHandle& handle) {
  // O_EXCL makes the test for an existing file and the creation one step on the host, so two
  // callers cannot both succeed. A new file is empty and needs no truncation.
  std::uint16_t code =
      OpenHost(dos_path, O_RDWR | O_CREAT | O_EXCL, kAccessReadWrite, false, handle);
  if (code == 0 && (attributes & kAttrReadOnly)) {
    Entry* entry = Find(handle);
    ::fchmod(entry->fd, 0444);
  }
  return code;
}

std::uint16_t DosFiles::Open(std::string_view dos_path, std::uint8_t mode, DosHandle& handle) {
  // Write-only access also asks for O_RDWR, because the sharing mode needs a readable descriptor.
  // Read still refuses such a handle, since it goes by the access kept in the entry.
  int flags = (mode & kAccessMask) == kAccessRead ? O_RDONLY : O_RDWR;
  return OpenHost(dos_path, flags, mode, false, handle);
}

std::uint16_t DosFiles::Close(DosHandle handle) {
  Entry* entry = Find(handle);
  if (!entry) return 6;
  // The slot is reset but stays in the vector: its index is the handle number, and erasing it
  // would renumber every later handle.
  int fd = entry->fd;
  *entry = Entry{};
  // The descriptor is gone whatever close() says; its locks with it.
  ::close(fd);
  return 0;
}

std::uint16_t DosFiles::FaultFor(const Entry& entry) {
  // Without a machine the time stays 0, so a fault with a nonzero until_ms does not run out.
  std::uint64_t now = machine_ ? machine_->Ticks() : 0;
  for (const ReadFault& fault : faults_)
    if (fault.device == entry.device && fault.inode == entry.inode && now < fault.until_ms)
      return fault.code;
  return 0;
}

// The fault belongs to the file and not to its name: it also reaches handles already open, but not
// a new file put at the same path later. If the path cannot be looked up, no fault is recorded.
void DosFiles::FailReads(std::string_view dos_path, std::uint16_t code, std::uint64_t until_ms) {
  struct stat st;
  if (::stat(Resolve(dos_path).path.c_str(), &st) != 0) return;
  faults_.push_back(ReadFault{st.st_dev, st.st_ino, code, until_ms});
}

std::uint16_t DosFiles::Read(DosHandle handle, void* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  Entry* entry = Find(handle);
  if (!entry) return 6;
  if (entry->access == kAccessWrite) return 5;
  ++counters_.reads;
  if (!faults_.empty())
    if (std::uint16_t code = FaultFor(*entry)) return code;
  auto* bytes = static_cast<char*>(buffer);
  // The host may return fewer bytes than asked before the end of the file, so reading goes on
  // until the buffer is full or read gives 0. At the end of the file the code is 0 and done tells
  // how much came.
  while (done < count) {
    ssize_t n = ::read(entry->fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    // Bytes already read are handed over with code 0; an error that lasts shows at the next read,
    // when done is still 0.
    if (done > 0) break;
    return Failed(ReadErrorFromErrno(errno), entry->dos_path, entry->host_path, errno);
  }
  return 0;
}

std::uint16_t DosFiles::Write(DosHandle handle, const void* buffer, std::size_t count,
                              std::size_t& done) {
  done = 0;
  Entry* entry = Find(handle);
  if (!entry) return 6;
  if (entry->access == kAccessRead) return 5;
  ++counters_.writes;
  // This must come before the loop, which would do nothing for a count of 0. A file pointer beyond
  // the end makes the file longer, as ftruncate works both ways.
  if (count == 0) {
    off_t here = ::lseek(entry->fd, 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(entry->fd, here) != 0) return WriteErrorFromErrno(errno);
    return 0;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::write(entry->fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full disk after some bytes: DOS reports the short count only, which
    // the run time makes its disk write error; the host's reason is noted
    // for that.
    if (done > 0) {
      Failed(101, entry->dos_path, entry->host_path, n < 0 ? errno : ENOSPC);
      break;
    }
    // A write that returns 0 without an error is taken as a full disk; trying again could loop
    // forever.
    int error = n < 0 ? errno : ENOSPC;
    return Failed(WriteErrorFromErrno(error), entry->dos_path, entry->host_path, error);
  }
  return 0;
}

std::uint16_t DosFiles::Seek(DosHandle handle, std::int32_t offset, SeekFrom from,
                             std::uint32_t& position) {
  Entry* entry = Find(handle);
  if (!entry) return 6;
  int whence = from == SeekFrom::kStart ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
  // DOS takes the offset from the start as unsigned.
  off_t where = from == SeekFrom::kStart ? static_cast<off_t>(static_cast<std::uint32_t>(offset))
                                         : static_cast<off_t>(offset);
  // An offset of -1 means 4294967295 from the start, but one byte back from the current position
  // or the end. The host lets the pointer go past the end; a place before byte 0 is an error and
  // leaves position unset.
  off_t result = ::lseek(entry->fd, where, whence);
  if (result < 0) return DosErrorFromErrno(errno);
  position = static_cast<std::uint32_t>(result);
  return 0;
}

std::uint16_t DosFiles::AppendAtEnd(DosHandle handle) {
  Entry* entry = Find(handle);
  if (!entry) return 6;
  int flags = ::fcntl(entry->fd, F_GETFL);
  // F_SETFL replaces the status flags as a whole, so the present ones are read first and kept.
  if (flags < 0 || ::fcntl(entry->fd, F_SETFL, flags | O_APPEND) != 0) return DosErrorFromErrno(errno);
  return 0;
}

std::uint16_t DosFiles::Lock(DosHandle handle, std::uint32_t offset, std::uint32_t length) {
  Entry* entry = Find(handle);
  if (!entry) return 6;
  // To fcntl a length of 0 means everything up to the end of the file, however far it grows, so an
  // empty range must not reach it.
  if (length == 0) return 0;
  // The zeroing is needed: the F_OFD commands require l_pid to be 0.
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  // These locks belong to the open file description and not to the process. Two tables in one
  // process therefore exclude each other, and closing another descriptor of the same file, as
  // Delete does with its probe, does not drop them.
  if (::fcntl(entry->fd, F_OFD_SETLK, &fl) == 0) return 0;
  if (errno == EAGAIN || errno == EACCES) return 33;
  // EBADF here means that the descriptor is not open for writing, which an exclusive lock
  // requires; DOS hears access denied.
  return errno == EBADF ? 5 : DosErrorFromErrno(errno);
}

std::uint16_t DosFiles::Unlock(DosHandle handle, std::uint32_t offset, std::uint32_t length) {
  Entry* entry = Find(handle);
  if (!entry) return 6;
  // As in Lock, 0 would reach to the end of the file and here release every lock of this handle
  // from offset on.
  if (length == 0) return 0;
  struct flock fl{};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  ::fcntl(entry->fd, F_OFD_SETLK, &fl);
  return 0;
}

std::uint16_t DosFiles::Delete(std::string_view dos_path) {
  std::string_view name = AsciiZ(dos_path);
  if (name.empty()) return 2;
  HostPath host = Resolve(name);
  if (std::uint16_t error = PathError(host)) return error;
  struct stat st;
  // lstat looks at a symbolic link itself, which is also what unlink removes; the link's target is
  // neither probed nor deleted.
  if (::lstat(host.path.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return 5;
  if (S_ISREG(st.st_mode)) {
    int probe = OpenRetrying(host.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (probe >= 0) {
      // The probe is an open file description of its own, so a handle in this very table counts as
      // a holder too.
      bool held = ShareHeldElsewhere(probe);
      ::close(probe);
      if (held) return 5;
    }
  }
  if (::unlink(host.path.c_str()) != 0) return DosErrorFromErrno(errno);
  return 0;
}

std::uint16_t DosFiles::FindFirst(std::string_view dos_path, std::uint8_t attributes,
                                  FoundFile& found) {
  std::string_view name = AsciiZ(dos_path);
  std::size_t cut = name.find_last_of("\\/");
  // Without a slash the drive still has to be split off: C:*.TXT becomes directory C: and pattern
  // *.TXT.
  if (cut == std::string_view::npos && name.size() >= 2 && name[1] == ':') cut = 1;
  std::string_view directory = cut == std::string_view::npos ? std::string_view() : name.substr(0, cut + 1);
  std::string_view pattern = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (pattern.empty()) return 2;

  struct stat st;
  // A name without wildcards needs no directory listing, as Resolve already finds it whatever its
  // case.
  if (pattern.find_first_of("*?") == std::string_view::npos) {
    HostPath host = Resolve(name);
    if (std::uint16_t error = PathError(host)) return error;
    if (::stat(host.path.c_str(), &st) != 0) return errno == ENOENT ? 2 : DosErrorFromErrno(errno);
    if (!Admitted(AttributesOf(st), attributes)) return 2;
    std::string_view base = host.path;
    Describe(st, base.substr(base.find_last_of('/') + 1), found);
    return 0;
  }

  HostPath host = Resolve(directory.empty() ? std::string_view(".") : directory);
  if (std::uint16_t error = PathError(host)) return error;
  if (::stat(host.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(host.path.c_str()), &::closedir);
  if (!dir) return DosErrorFromErrno(errno);
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    if (DosMatch(pattern, entry_name)) names.emplace_back(entry_name);
  }
  // readdir promises no order; sorting makes the first match the same on every run. The order is
  // by byte value, so capitals come before small letters.
  std::sort(names.begin(), names.end());
  for (const std::string& candidate : names) {
    std::string full = host.path == "/" ? "/" + candidate : host.path + "/" + candidate;
    // A dangling link, or a file removed since the listing, is passed over and does not end the
    // search.
    if (::stat(full.c_str(), &st) != 0) continue;
    if (!Admitted(AttributesOf(st), attributes)) continue;
    Describe(st, candidate, found);
    return 0;
  }
  return 2;
}

// Directories are answered as well as files, and attributes is written only on success.
std::uint16_t DosFiles::GetAttributes(std::string_view dos_path, std::uint8_t& attributes) {
  std::string_view name = AsciiZ(dos_path);
  if (name.empty()) return 2;
  HostPath host = Resolve(name);
  if (std::uint16_t error = PathError(host)) return error;
  struct stat st;
  if (::stat(host.path.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  attributes = AttributesOf(st);
  return 0;
}

std::string DosFiles::CurrentDirectory() const { return Drives().ToDos(Cwd()); }

HostFileLook LookAtHostFile(const std::string& host_path) {
  HostFileLook look;
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) {
    look.error = errno;
    return look;
  }
  look.exists = true;
  look.regular = S_ISREG(st.st_mode);
  look.directory = S_ISDIR(st.st_mode);
  look.written_at = st.st_mtime;
  // Negative when the file's time lies ahead of the host's clock.
  look.written_ago = static_cast<std::int64_t>(::time(nullptr) - st.st_mtime);
  return look;
}

int HostDirectoryReadable(const std::string& dir) { return ::access(dir.c_str(), R_OK | X_OK) == 0 ? 0 : errno; }

// Making or removing an entry needs the search permission as well as the write permission, hence
// X_OK beside W_OK.
int HostDirectoryWritable(const std::string& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : errno; }

int HostFileAppendable(const std::string& host_path) {
  // With no O_CREAT a missing file gives ENOENT and is not made. O_NONBLOCK turns a FIFO that
  // nobody reads into ENXIO where the open would otherwise wait.
  int fd = ::open(host_path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

int HostFileRunnable(const std::string& host_path) { return ::access(host_path.c_str(), X_OK) == 0 ? 0 : errno; }

}  // namespace platform
