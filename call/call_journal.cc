/*
 * Picks where listara-call's journal lines go, writes them, and tells --check beforehand whether
 * they would arrive. The constructor settles the destination once, and Line() builds one line of
 * text and tries once to write it there. LookAtJournal() takes the same setting through
 * SettingValue() but only looks at the path and opens nothing, so a change to how the constructor
 * chooses has to be made there too.
 */
#include "call/call_journal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace call {
namespace {

// A longer line is cut here and ends in "...", so with its newline it has at most 2004 bytes. That
// is under Linux's PIPE_BUF (4096), so a pipe takes it whole or not at all.
constexpr std::size_t kLineMax = 2000;

bool SameFile(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string TimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local;
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

// The pointer is into lines or the process environment and lasts no longer than they do. "NAME="
// gives an empty string, not nullptr: callers tell "set to nothing" from "not set".
const char* SettingValue(const std::vector<std::string>& lines, std::string_view name) {
  const char* found = nullptr;
  for (const std::string& line : lines)
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=')
      found = line.c_str() + name.size() + 1;
  if (found) return found;
  return std::getenv(std::string(name).c_str());
}

CallJournal::CallJournal(const std::vector<std::string>& door_environment, int connection) {
  struct stat err;
  stderr_free_ = ::fstat(2, &err) == 0 && (connection < 0 || !SameFile(2, connection));
  if (const char* path = SettingValue(door_environment, "LISTARA_JOURNAL")) {
    if (*path != '\0')
      fd_ = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    // Also reached when the value is empty or the open failed: fd_ stays -1, to_stderr_ false, and
    // Line() drops everything instead of turning to standard error.
    return;
  }
  if (!stderr_free_) return;
  to_stderr_ = true;
  // A pipe or a terminal gets a description of our own that never blocks.
  if (S_ISFIFO(err.st_mode) || S_ISCHR(err.st_mode))
    fd_ = ::open("/proc/self/fd/2", O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

CallJournal::~CallJournal() {
  if (fd_ >= 0) ::close(fd_);
}

void CallJournal::Line(int node, std::string_view event, const std::string& text) {
  if (fd_ < 0 && !to_stderr_) return;
  std::string line = TimeStamp() + " listara-call[" + std::to_string(::getpid()) + "] node " +
                     (node > 0 ? std::to_string(node) : std::string("-")) + " " + std::string(event) + ": " + text;
  // A newline inside text would split one event into two lines, so control bytes become blanks
  // before the real newline is added.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  if (line.size() > kLineMax) line = line.substr(0, kLineMax) + "...";
  line += '\n';
  int fd = fd_ >= 0 ? fd_ : 2;
  struct stat st;
  if (fd == 2 && ::fstat(2, &st) == 0 && S_ISSOCK(st.st_mode)) {
    ssize_t ignored = ::send(2, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)ignored;
    return;
  }
  if (fd == 2) {
    // Descriptor 2 itself may be in blocking mode, so it is asked first, with no wait, whether it
    // has room.
    pollfd p{2, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) return;
  }
  ssize_t ignored = ::write(fd, line.data(), line.size());
  (void)ignored;
}

bool LookAtJournal(const std::vector<std::string>& door_environment, std::string& where, std::string& wrong) {
  const char* path = SettingValue(door_environment, "LISTARA_JOURNAL");
  if (path == nullptr) {
    where = "standard error (under systemd, the system journal), unless that is the caller's connection";
    return true;
  }
  if (*path == '\0') {
    where = "nowhere (LISTARA_JOURNAL is empty)";
    return true;
  }
  std::string file = path;
  where = file;
  if (file[0] != '/') {
    // The door would append to it in each node's directory, listara-call
    // where it was started.
    wrong = "is not an absolute path, and the door takes it from each node's directory: write it from /";
    return false;
  }
  std::size_t slash = file.find_last_of('/');
  std::string dir = slash == 0 ? "/" : file.substr(0, slash);
  struct stat st;
  bool there = ::stat(file.c_str(), &st) == 0;
  if (there && S_ISDIR(st.st_mode)) {
    wrong = "is a directory: name a file in it, for example LISTARA_JOURNAL=" + file + (file.ends_with("/") ? "" : "/") +
            "journal.log";
    return false;
  }
  if (there ? ::access(file.c_str(), W_OK) == 0 : ::access(dir.c_str(), W_OK | X_OK) == 0) return true;
  // Kept at once, before the string building below can change errno.
  int error = errno;
  wrong = std::string("cannot be written (") + std::strerror(error) + "): the calls' journal lines go nowhere; " +
          (there ? "give it" : error == ENOENT ? "make its directory " + dir + " and give it" : "give its directory " + dir) +
          " to the user that answers the calls";
  return false;
}

}  // namespace call
