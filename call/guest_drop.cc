/*
 * Fills a drop file's fields from a guest template and puts finished bytes into a node's directory
 * as a whole file or not at all. Building and writing meet only in the byte string, so the bytes
 * must be built first. Removal finds the file by the same name that the writer renames to.
 */
#include "call/guest_drop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tools/bbs_writer.h"

namespace call {

std::string GuestDropFile(const GuestTemplate& guest, int node, std::int32_t seconds_of_day) {
  bbsfiles::DropSpec drop;
  drop.user_name = guest.name;
  drop.baud_rate = guest.rate;
  drop.port = 1;
  // The whole template allowance goes into both fields, since a guest starts the call with nothing
  // used up.
  drop.time_left = guest.minutes;
  drop.this_time = guest.minutes;
  drop.time_on = seconds_of_day;
  drop.system_path = "C:\\SF\\";
  drop.ansi = guest.ansi;
  drop.security_level = guest.level;
  drop.node = node;
  return bbsfiles::DropFile(drop);
}

bool WriteGuestDrop(const std::string& dir, const std::string& bytes) {
  // Under another name first: a half-written drop file is never the node's.
  std::string final_path = dir + "/" + kGuestDropName;
  std::string temporary = dir + "/SFDOORS.$$$";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0664);
  if (fd < 0) return false;
  std::size_t done = 0;
  // write may take only part of the bytes, so the loop goes on from what is done.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Kept before close and unlink below, which may replace the errno of a failed write.
  int saved = errno;
  bool written = done == bytes.size() && ::close(fd) == 0;
  if (done != bytes.size()) ::close(fd);
  if (!written || ::rename(temporary.c_str(), final_path.c_str()) != 0) {
    // Getting here with everything written means that rename failed, so errno is now its reason.
    if (written) saved = errno;
    ::unlink(temporary.c_str());
    errno = saved == 0 ? EIO : saved;
    return false;
  }
  return true;
}

bool RemoveGuestDrop(const std::string& dir) {
  std::string path = dir + "/" + kGuestDropName;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace call
