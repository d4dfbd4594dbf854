#include "platform/share_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <time.h>

#include <cerrno>

namespace platform {
namespace {

// Far beyond the 4 GB a DOS file pointer can reach, and beyond DOS region
// locks, which live below it.
constexpr off_t kShareBase = 0x7FFFFFFF00000000LL;
enum Slot : off_t { kReads = 0, kWrites = 1, kDeniesRead = 2, kDeniesWrite = 3, kSlots = 4 };

struct flock Range(short type, off_t slot, off_t length = 1) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareBase + slot;
  fl.l_len = length;
  fl.l_pid = 0;  // required for open-file-description locks
  return fl;
}

// True when another open holds a lock on the slot.
bool Taken(int fd, off_t slot) {
  struct flock fl = Range(F_WRLCK, slot);
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// 0 when held, else the errno.
int Hold(int fd, off_t slot) {
  struct flock fl = Range(F_RDLCK, slot);
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

void ReleaseAll(int fd) {
  struct flock fl = Range(F_UNLCK, 0, kSlots);
  ::fcntl(fd, F_OFD_SETLK, &fl);
}

// Another door holds the gate only for the few calls of its own check and
// claim; a holder that keeps it longer than this (a backup tool, a script's
// flock) is in the way like any other, and the open is a sharing conflict.
constexpr int kGateTries = 20;
constexpr long kGatePauseNs = 1'000'000;

class Gate {
 public:
  explicit Gate(int fd) : fd_(fd) {
    for (int tries = 0; tries < kGateTries; ++tries) {
      if (tries > 0) {
        timespec pause{0, kGatePauseNs};
        ::nanosleep(&pause, nullptr);
      }
      int rc = 0;
      while ((rc = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
      }
      if (rc == 0) {
        held_ = true;
        return;
      }
      // A file system without flock() has nothing to wait for.
      if (errno != EWOULDBLOCK) {
        open_ = true;
        return;
      }
    }
  }
  ~Gate() {
    if (held_) ::flock(fd_, LOCK_UN);
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // False when someone else kept the gate shut.
  bool Passed() const { return held_ || open_; }

 private:
  int fd_;
  bool held_ = false;
  bool open_ = false;
};

}  // namespace

bool ClaimForMode(std::uint8_t mode, ShareClaim& claim) {
  claim = {};
  switch (mode & 0x07) {
    case 0: claim.read = true; break;
    case 1: claim.write = true; break;
    case 2: claim.read = claim.write = true; break;
    default: return false;
  }
  switch ((mode >> 4) & 0x07) {
    case 0: break;  // compatibility: deny-none
    case 1: claim.deny_read = claim.deny_write = true; break;
    case 2: claim.deny_write = true; break;
    case 3: claim.deny_read = true; break;
    case 4: break;
    default: return false;
  }
  return true;
}

bool TakeShare(int fd, const ShareClaim& claim) {
  Gate gate(fd);
  if (!gate.Passed()) return false;
  if ((claim.read && Taken(fd, kDeniesRead)) || (claim.write && Taken(fd, kDeniesWrite)) ||
      (claim.deny_read && Taken(fd, kReads)) || (claim.deny_write && Taken(fd, kWrites)))
    return false;
  const bool wanted[kSlots] = {claim.read, claim.write, claim.deny_read, claim.deny_write};
  for (off_t slot = 0; slot < kSlots; ++slot) {
    if (!wanted[slot]) continue;
    int error = Hold(fd, slot);
    if (error == 0) continue;
    ReleaseAll(fd);
    // Only a lock held by someone else is a conflict; anything else means
    // the file system keeps no such locks.
    return error != EAGAIN && error != EACCES;
  }
  return true;
}

bool ShareHeldElsewhere(int fd) {
  for (off_t slot = 0; slot < kSlots; ++slot)
    if (Taken(fd, slot)) return true;
  return false;
}

}  // namespace platform
