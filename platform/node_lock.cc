/*
 * Takes, inspects, hands over and describes the lock that says who owns a node's directory.
 * TryTake opens or makes the lock file, sets a write lock on it and keeps the descriptor in the
 * NodeLock it returns, so the life of that descriptor is the life of the claim. The holder then
 * calls Record, and a refused TryTake or a LookAtNodeLock reads that text back through
 * ParseNodeHolder. The state comes from the kernel's answer alone; the text only puts a name to a
 * holder.
 */
#include "platform/node_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace platform {
namespace {

// The whole file, from its first byte to beyond its end.
struct flock WholeFile(short type) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  fl.l_pid = 0;  // required for open-file-description locks
  return fl;
}

// An inode number is unique only within one device, so both have to match. Comparing paths would
// not notice a file replaced under the same name.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

HostFailure Failure(const std::string& path, int error, std::string reason = {}) {
  HostFailure f;
  f.name = path;
  f.host_path = path;
  f.error = error;
  f.reason = std::move(reason);
  if (f.reason.empty() && (error == ENOENT || error == ENOTDIR)) f.reason = MissingDirectoryReason(path);
  return f;
}

NodeHolder ReadHolder(int fd) {
  char buffer[4096];
  ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  // An empty file or a failed read gives a holder with pid 0, which DescribeNodeHolder words as
  // one that has not said who it is.
  if (n <= 0) return {};
  return ParseNodeHolder(std::string_view(buffer, static_cast<std::size_t>(n)));
}

// Opens the lock file for locking, making it when it is not there.
int OpenForLocking(const std::string& dir, const std::string& path, HostFailure& why) {
  // O_EXCL makes this succeed only when this very call made the file, so the change of owner below
  // never touches a file that was there already.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0664);
  if (fd >= 0) {
    struct stat owner;
    if (::geteuid() == 0 && ::stat(dir.c_str(), &owner) == 0) {
      // Failing that it stays root's: a node that root runs all along is no worse off.
      int ignored = ::fchown(fd, owner.st_uid, owner.st_gid);
      (void)ignored;
    }
    return fd;
  }
  // O_CREAT is left out here: a file that vanishes between the two opens gives ENOENT and a
  // failure, not a new file that skipped the change of owner. O_NONBLOCK keeps a device in the
  // file's place from holding up the open before fstat can refuse it.
  if (errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    why = Failure(path, errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = Failure(path, 0, "it is not a plain file");
    return -1;
  }
  return fd;
}

}  // namespace

NodeLock::~NodeLock() { Release(); }

// The source is left with -1, so its destructor closes nothing and the lock has one owner.
NodeLock::NodeLock(NodeLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NodeLock& NodeLock::operator=(NodeLock&& other) noexcept {
  // Moving a lock onto itself would otherwise close its own descriptor and let the node go.
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

NodeLock NodeLock::TryTake(const std::string& dir, NodeLockLook* look) {
  NodeLockLook ignored;
  NodeLockLook& out = look ? *look : ignored;
  out = NodeLockLook{};
  std::string path = NodeLockPath(dir);
  // A lock file that was replaced between our open and our lock is not the
  // one the others lock: open the new one and lock that.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = OpenForLocking(dir, path, out.why);
    if (fd < 0) {
      out.state = NodeLockState::kUnusable;
      return NodeLock();
    }
    struct flock fl = WholeFile(F_WRLCK);
    // The lock belongs to the open file description, not to the process. A second try in the same
    // process is therefore refused too, and closing some other descriptor of the file does not
    // drop the lock, as it would with F_SETLK.
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      int error = errno;
      // POSIX lets a conflicting lock be reported as either of these; other errors mean that
      // locking itself failed.
      if (error == EAGAIN || error == EACCES) {
        out.state = NodeLockState::kHeld;
        out.holder = ReadHolder(fd);
      } else {
        out.state = NodeLockState::kUnusable;
        out.why = Failure(path, error);
      }
      ::close(fd);
      return NodeLock();
    }
    struct stat held, named;
    // If we opened inode 11 and the path now leads to inode 12, our lock on 11 keeps out nobody
    // who opens 12. Only when both are the same file is the lock worth returning.
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && SameFile(held, named)) return NodeLock(fd);
    ::close(fd);
  }
  out.state = NodeLockState::kUnusable;
  out.why = Failure(path, 0, "it is being replaced all the time");
  return NodeLock();
}

// On success the returned NodeLock owns fd and closes it, and close-on-exec is set so that
// programs started later do not share the lock unless KeepAcrossExec allows it. On refusal fd is
// left open and stays the caller's.
NodeLock NodeLock::TakeOver(int fd, const std::string& dir) {
  struct stat given, named;
  if (fd < 0 || ::fstat(fd, &given) != 0 || ::stat(NodeLockPath(dir).c_str(), &named) != 0 ||
      !SameFile(given, named))
    return NodeLock();
  int mode = ::fcntl(fd, F_GETFL);
  // A write lock, and Record after it, need a descriptor open for writing.
  if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY) return NodeLock();
  // On the description that holds it this changes nothing; on one that
  // does not, it takes the lock only when nobody holds it.
  struct flock fl = WholeFile(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) return NodeLock();
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return NodeLock(fd);
}

bool NodeLock::Record(const NodeHolder& holder) {
  if (fd_ < 0) return false;
  std::string text = NodeHolderText(holder);
  // The new text goes over the old and the file is cut afterwards: 80 bytes written over 100 would
  // otherwise leave 20 bytes of the earlier text to be parsed. A short write counts as failure and
  // leaves the length alone.
  ssize_t n = ::pwrite(fd_, text.data(), text.size(), 0);
  if (n != static_cast<ssize_t>(text.size())) return false;
  return ::ftruncate(fd_, static_cast<off_t>(text.size())) == 0;
}

// No F_UNLCK is sent, because that would drop the lock for every process sharing the description.
// Closing gives up this copy only.
void NodeLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool NodeLock::KeepAcrossExec(bool keep) {
  return fd_ >= 0 && ::fcntl(fd_, F_SETFD, keep ? 0 : FD_CLOEXEC) == 0;
}

NodeLockLook LookAtNodeLock(const std::string& dir) {
  NodeLockLook look;
  std::string path = NodeLockPath(dir);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // Kept at once, since the stat below may overwrite errno.
    int error = errno;
    struct stat st;
    // No lock file in a directory that is there: nobody has locked it yet.
    if (error == ENOENT && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return look;
    look.state = NodeLockState::kUnusable;
    look.why = Failure(path, error);
    return look;
  }
  struct stat st;
  // This describes the lock to ask about. F_OFD_GETLK overwrites it with F_UNLCK when it could be
  // placed, or else with a lock in its way; a write lock conflicts with read and write locks
  // alike.
  struct flock fl = WholeFile(F_WRLCK);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // As the holder's open would find it.
    look.state = NodeLockState::kUnusable;
    look.why = S_ISDIR(st.st_mode) ? Failure(path, EISDIR) : Failure(path, 0, "it is not a plain file");
  } else if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    look.state = NodeLockState::kUnusable;
    look.why = Failure(path, errno);
  } else if (fl.l_type != F_UNLCK) {
    look.state = NodeLockState::kHeld;
    look.holder = ReadHolder(fd);
  }
  ::close(fd);
  return look;
}

NodeLockLook LookAtNodeLockForSession(const std::string& dir, bool& first) {
  first = false;
  NodeLockLook look = LookAtNodeLock(dir);
  if (look.state != NodeLockState::kFree) return look;
  std::string path = NodeLockPath(dir);
  struct stat st;
  bool exists = ::stat(path.c_str(), &st) == 0;
  // These are the rights TryTake's opens need: reading and writing for a file that is there, or
  // writing and searching in dir to add a new entry.
  if (::access(exists ? path.c_str() : dir.c_str(), exists ? (R_OK | W_OK) : (W_OK | X_OK)) != 0) {
    look.state = NodeLockState::kUnusable;
    look.why = {0, path, path, errno, exists ? "" : "it cannot be made in " + dir};
    return look;
  }
  first = !exists;
  return look;
}

std::string NodeLockPath(const std::string& dir) {
  std::string path = dir;
  // "/bbs/n1" and "/bbs/n1/" give the same path; an empty dir gives a path in the root directory.
  if (path.empty() || path.back() != '/') path += '/';
  return path + std::string(kNodeLockName);
}

std::string DescribeNodeHolder(const NodeHolder& holder) {
  if (holder.pid <= 0) return "a process that has not said who it is yet";
  std::string text = "process " + std::to_string(holder.pid);
  std::string about;
  auto add = [&about](const std::string& part) { about += (about.empty() ? "" : ", ") + part; };
  if (!holder.program.empty()) add(holder.program);
  if (!holder.caller.empty() || !holder.address.empty())
    add((holder.caller.empty() ? std::string("a caller") : "caller \"" + holder.caller + "\"") +
        (holder.address.empty() ? "" : " from " + holder.address));
  if (holder.since > 0) {
    std::tm local;
    char when[32];
    ::localtime_r(&holder.since, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    add(std::string("since ") + when);
  }
  return about.empty() ? text : text + " (" + about + ")";
}

std::string NodeHolderText(const NodeHolder& holder) {
  // A line break inside a value would end its line early and let the rest pass for a key of its
  // own, so it becomes a space.
  auto line = [](std::string_view key, std::string value) {
    for (char& c : value)
      if (c == '\n' || c == '\r') c = ' ';
    return std::string(key) + "=" + value + "\n";
  };
  return line("pid", std::to_string(holder.pid)) + line("node", std::to_string(holder.node)) +
         line("program", holder.program) + line("since", std::to_string(static_cast<long long>(holder.since))) +
         line("address", holder.address) + line("caller", holder.caller);
}

NodeHolder ParseNodeHolder(std::string_view text) {
  NodeHolder holder;
  // The whole value must be a positive decimal number: "-5", "x" and "12a" all give 0, which
  // stands for not known.
  auto number = [](const std::string& value) {
    char* end = nullptr;
    long long n = std::strtoll(value.c_str(), &end, 10);
    return end != value.c_str() && *end == '\0' && n > 0 ? n : 0;
  };
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed is taken whole, and the text is then empty, which ends the
    // loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    std::string value(line.substr(eq + 1));
    // Unknown keys are passed over and a repeated key keeps its last value. A node above 255, such
    // as 999, becomes 0.
    if (key == "pid") holder.pid = static_cast<long>(number(value));
    else if (key == "node") holder.node = static_cast<int>(number(value) <= 255 ? number(value) : 0);
    else if (key == "program") holder.program = value;
    else if (key == "since") holder.since = static_cast<std::time_t>(number(value));
    else if (key == "address") holder.address = value;
    else if (key == "caller") holder.caller = value;
  }
  return holder;
}

}  // namespace platform
