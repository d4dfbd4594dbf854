/*
 * Takes door requests from a node's directory and answers them with reply files. A request is
 * found by name, read within a size limit, judged against the node's number and then removed
 * whatever the verdict, so the Request returned is all that remains of it. A reply first clears
 * the earlier ones, then appears by rename, and last takes away the mark that a door is running.
 * Clearing leftovers joins both paths: it takes a waiting request and answers it, or an orphaned
 * mark, with "hung up". The state shared between calls is the directory itself.
 */
#include "call/handover.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/cp437.h"
#include "platform/decimal_text.h"

namespace call {
namespace {

// "LISTARA NODE 255 " and a line end fit many times over; anything larger
// is not a request, and is not read into memory to find that out.
constexpr std::size_t kMaxRequestBytes = 128;
// Counts bytes before escaping, so the journal text can be longer than 80 characters: one
// unprintable byte becomes four, such as \x0D.
constexpr std::size_t kShownBytes = 80;

std::string Join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string Why(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The directory's entries that are one of `names` in any case; DOS
// upper-cases its names, but an emulator may keep them as the host has them.
bool FindEntries(const std::string& dir, std::initializer_list<std::string_view> names,
                 std::vector<std::string>* found, std::string* failure) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    *failure = Why("cannot read the node directory " + dir, errno);
    return false;
  }
  while (dirent* entry = ::readdir(d)) {
    for (std::string_view name : names) {
      // The lengths are compared first because strncasecmp looks only at the first name.size()
      // characters. Without that, LISTARA.REQ.BAK would pass as LISTARA.REQ.
      if (std::strlen(entry->d_name) == name.size() &&
          ::strncasecmp(entry->d_name, name.data(), name.size()) == 0) {
        // The exact spelling first, so that it is the one read.
        if (name == entry->d_name)
          found->insert(found->begin(), Join(dir, entry->d_name));
        else
          found->push_back(Join(dir, entry->d_name));
      }
    }
  }
  ::closedir(d);
  // True even when nothing matched, so that callers can tell an absent file from a directory that
  // could not be read.
  return true;
}

// std::remove takes a link itself and not its target, and also an empty directory; a directory
// with something in it fails. A path already gone counts as removed.
bool RemovePath(const std::string& path, std::string* failure) {
  if (std::remove(path.c_str()) == 0 || errno == ENOENT) return true;
  *failure = Why("cannot remove " + path, errno);
  return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The words are views into `line`, so its bytes must outlive the result. Leading, trailing and
// repeated blanks give no empty words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    std::size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The node a request's bytes name, or the reason they are not a request.
void Check(std::string_view bytes, int node, Request& request) {
  // Set before any verdict, so that a refused request can still be shown in the journal.
  request.text = platform::HostTextLine(bytes.substr(0, kShownBytes));
  if (bytes.size() > kShownBytes) request.text += "...";
  // TakeRequest mostly refuses such a file by its size before this. The check here serves
  // CheckRequest, whose bytes come straight from the caller, and a file that grew after its size
  // was taken.
  if (bytes.size() > kMaxRequestBytes) {
    request.state = RequestState::kMalformed;
    request.reason = "is " + std::to_string(bytes.size()) + " bytes long, longer than any request";
    return;
  }
  std::string text = RequestText(node);
  // Leaves out the final CR LF, since the reason has to stay on one line. For node 7 it reads: the
  // line "LISTARA NODE 7".
  std::string expected = "the line \"" + text.substr(0, text.size() - 2) + "\"";
  // Ctrl-Z ends a DOS text; what follows it is not part of the request.
  if (std::size_t eof = bytes.find('\x1a'); eof != std::string_view::npos) bytes = bytes.substr(0, eof);
  // Searched after the cut at Ctrl-Z, so a line end standing only behind the Ctrl-Z doesn't count.
  std::size_t end = bytes.find('\n');
  if (end == std::string_view::npos) {
    request.state = RequestState::kMalformed;
    request.reason = "has no line end (the batch file writes it whole under " +
                     std::string(kRequestWritingName) + " and then renames it); it must be " + expected;
    return;
  }
  std::string_view line = bytes.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Blanks and empty lines may follow the request; anything else makes it a second line. "LISTARA
  // NODE 1\r\n\r\n" passes, the same request written twice does not.
  for (char c : bytes.substr(end + 1)) {
    if (c != '\r' && c != '\n' && !IsBlank(c)) {
      request.state = RequestState::kMalformed;
      request.reason = "has more than one line; it must be " + expected;
      return;
    }
  }
  std::vector<std::string_view> words = Words(line);
  std::optional<int> number;
  // Three digits at most: 001 is taken as node 1, while 0001 is refused before it is parsed. A
  // number outside 1 to 255, such as 256, leaves `number` empty as well.
  if (words.size() == 3 && SameWord(words[0], "LISTARA") && SameWord(words[1], "NODE") && words[2].size() <= 3)
    number = platform::DecimalInRange(words[2], 1, 255);
  if (!number) {
    request.state = RequestState::kMalformed;
    request.reason = "is not a request; it must be " + expected;
    return;
  }
  int named = *number;
  // Set before the comparison, so that a request for another node still tells which one it names.
  request.node = named;
  if (named != node) {
    request.state = RequestState::kOtherNode;
    request.reason = "is for node " + std::to_string(named) + ", in the directory of node " + std::to_string(node);
    return;
  }
  request.state = RequestState::kValid;
}

// Reads the request without following a link or waiting on a FIFO, and
// checks what it holds.
void Read(const std::string& path, int node, Request& request) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    // With O_NOFOLLOW, open reports a link under the request's name as ELOOP. That is a wrong kind
    // of request, not a failure to read one.
    request.state = error == ELOOP ? RequestState::kMalformed : RequestState::kUnreadable;
    request.reason = error == ELOOP ? "is a symbolic link, not a request" : Why("cannot be read", error);
    return;
  }
  // Asked of the open descriptor and not of the path, so type and size belong to the very file
  // that is read below.
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    request.state = RequestState::kUnreadable;
    request.reason = Why("cannot be read", errno);
  } else if (!S_ISREG(st.st_mode)) {
    request.state = RequestState::kMalformed;
    request.reason = "is not a regular file";
  } else if (static_cast<std::size_t>(st.st_size) > kMaxRequestBytes) {
    request.state = RequestState::kMalformed;
    request.reason = "is " + std::to_string(st.st_size) + " bytes long, longer than any request";
  } else {
    // One byte more than the limit: if the file has grown since fstat, the read can return 129
    // bytes, and Check refuses it as too long.
    char buffer[kMaxRequestBytes + 1];
    ssize_t n;
    // A signal may interrupt the read before it has any data; it is then simply tried again.
    while ((n = ::read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    if (n < 0) {
      request.state = RequestState::kUnreadable;
      request.reason = Why("cannot be read", errno);
    } else {
      Check(std::string_view(buffer, static_cast<std::size_t>(n)), node, request);
    }
  }
  ::close(fd);
}

}  // namespace

std::string HeldText(const Request& request) {
  std::string held = request.text;
  // These are the escaped, printable forms, not the control bytes. The longer one is tried first;
  // the other way round, \x0A would go and leave \x0D behind. "LISTARA NODE 1\x0D\x0A" gives
  // "LISTARA NODE 1".
  for (std::string_view end : {"\\x0D\\x0A", "\\x0A"})
    if (held.ends_with(end)) held.resize(held.size() - end.size());
  return held;
}

std::string RequestText(int node) { return "LISTARA NODE " + std::to_string(node) + "\r\n"; }

Request CheckRequest(std::string_view bytes, int node) {
  Request request;
  Check(bytes, node, request);
  return request;
}

Request TakeRequest(const std::string& node_dir, int node) {
  Request request;
  std::vector<std::string> found;
  std::string failure;
  if (!FindEntries(node_dir, {kRequestName}, &found, &failure)) {
    request.state = RequestState::kUnreadable;
    // The directory as path tells this case from a request file that could not be read;
    // ClearLeftovers relies on it.
    request.path = node_dir;
    request.reason = failure;
    return request;
  }
  if (found.empty()) return request;
  // Only the first entry is read: the exact spelling if there is one, otherwise the first that the
  // directory listing gave.
  request.path = found.front();
  Read(request.path, node, request);
  request.removed = true;
  // Every spelling goes, not only the one that was read, or a second file would be taken as a new
  // request next time. The loop carries on after a failure, and the last failure is the one
  // reported.
  for (const std::string& path : found) {
    if (!RemovePath(path, &failure)) {
      request.removed = false;
      request.remove_failure = failure;
    }
  }
  return request;
}

bool RequestWaiting(const std::string& node_dir) {
  std::vector<std::string> found;
  std::string failure;
  return FindEntries(node_dir, {kRequestName}, &found, &failure) && !found.empty();
}

bool MarkDoorRunning(const std::string& node_dir, std::string* failure) {
  std::string path = Join(node_dir, kDoorRunningName);
  // Without O_EXCL a mark that is already there is accepted. The file stays empty, since only its
  // presence counts.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *failure = Why("cannot write " + path, errno);
    return false;
  }
  ::close(fd);
  return true;
}

bool DoorRunningMarked(const std::string& node_dir) {
  struct stat st;
  // lstat doesn't follow links, so a dangling link under this name counts as a mark too.
  return ::lstat(Join(node_dir, kDoorRunningName).c_str(), &st) == 0;
}

bool WriteReply(const std::string& node_dir, Reply reply, std::string* failure) {
  std::vector<std::string> earlier;
  // Earlier replies go before the new one is begun. If one can't be removed, nothing is written,
  // because the batch file could then meet two answers.
  if (!FindEntries(node_dir, {kBackName, kHungUpName}, &earlier, failure)) return false;
  for (const std::string& path : earlier)
    if (!RemovePath(path, failure)) return false;

  std::string writing = Join(node_dir, kReplyWritingName);
  std::string final_path = Join(node_dir, reply == Reply::kBack ? kBackName : kHungUpName);
  std::string_view text = reply == Reply::kBack ? "BACK\r\n" : "HUNG UP\r\n";
  // A leftover under the writing name (a link among them) goes first, so
  // that the open below makes a new file of ours.
  if (!RemovePath(writing, failure)) return false;
  int fd = ::open(writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *failure = Why("cannot write " + writing, errno);
    return false;
  }
  std::size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // A failing close also counts as a failed write, but an earlier write error stays the reason
  // reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(writing.c_str(), final_path.c_str()) == 0) {
    // The reply is already in place, so a mark that can't be removed doesn't turn success into
    // failure.
    std::string ignored;
    RemovePath(Join(node_dir, kDoorRunningName), &ignored);
    return true;
  }
  if (error != 0)
    *failure = Why("cannot write " + writing, error);
  else
    *failure = Why("cannot rename " + writing + " to " + std::string(final_path), errno);
  ::unlink(writing.c_str());
  return false;
}

bool ClearLeftovers(const std::string& node_dir, int node, Request* pending, std::string* failure,
                    bool* abandoned) {
  std::vector<std::string> found;
  if (!FindEntries(node_dir, {kRequestWritingName, kBackName, kHungUpName, kReplyWritingName}, &found, failure))
    return false;
  for (const std::string& path : found)
    if (!RemovePath(path, failure)) return false;
  // Must be looked at before WriteReply, which removes the mark.
  bool door_left = DoorRunningMarked(node_dir);
  if (abandoned != nullptr) *abandoned = door_left;
  *pending = TakeRequest(node_dir, node);
  // With no request, only a mark left behind calls for an answer; otherwise no reply is written,
  // as it would end the BBS's next wait too early.
  if (pending->state == RequestState::kNone) return !door_left || WriteReply(node_dir, Reply::kHungUp, failure);
  // Only an unreadable directory stops here. A request file that couldn't be read but was removed
  // is still answered below, since its BBS may be waiting all the same.
  if (pending->state == RequestState::kUnreadable && pending->path == node_dir) {
    *failure = pending->reason;
    return false;
  }
  // Not answered while its file remains, because the next look would find the same request again.
  if (!pending->removed) {
    *failure = pending->remove_failure;
    return false;
  }
  return WriteReply(node_dir, Reply::kHungUp, failure);
}

}  // namespace call
