// PKZIP.EXE: the door's PKZIP, on Info-ZIP zip.
//
//   PKZIP [-a] [-u] [-m] ZIPFILE FILE...
//
// Options may stand anywhere and be combined ("-mu"), in either case:
// -a adds (the default), -u updates (a file goes in only when it is newer
// than the archive's copy), -m moves (each file is removed once the
// archive holds it). A ZIPFILE without an extension gets ".ZIP". Names are
// DOS names, resolved through the door's drive map.
//
// The exit status is 0 only when the archive, read back after zip has run,
// holds every file (same name, size and CRC; with -u a copy the archive
// already had counts too). Otherwise a line on stdout says what went wrong
// and the status tells the kind:
//   1 the command line; 2 a name that leads nowhere; 3 zip cannot be run;
//   4 zip failed; 5 the archive does not hold a file; 6 a file to move
//   was left in place.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/adapter_support.h"
#include "tools/zip_directory.h"

namespace {

using adapters::Say;

constexpr std::string_view kName = "PKZIP";

enum Status {
  kDone = 0,
  kBadCommandLine = 1,
  kBadName = 2,
  kNoZip = 3,
  kZipFailed = 4,
  kNotInArchive = 5,
  kNotMoved = 6,
};

// Info-ZIP zip's status when -u found nothing newer to add.
constexpr int kZipNothingToDo = 12;

struct Request {
  bool update = false;
  bool move = false;
  std::string archive;             // DOS name
  std::vector<std::string> files;  // DOS names
};

int Usage(std::string_view problem) {
  Say(kName, problem);
  Say(kName, "usage: PKZIP [-a] [-u] [-m] ZIPFILE FILE...");
  return kBadCommandLine;
}

// The command line, or a status when it is not one.
int Parse(int argc, char** argv, Request& request) {
  bool have_archive = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word.size() > 1 && word[0] == '-') {
      for (char c : word.substr(1)) {
        switch (c) {
          case 'a': case 'A': break;
          case 'u': case 'U': request.update = true; break;
          case 'm': case 'M': request.move = true; break;
          default: return Usage("unknown option " + std::string(word) + " (only -a, -u and -m are known)");
        }
      }
    } else if (word == "-") {
      return Usage("unknown option -");
    } else if (!have_archive) {
      request.archive = word;
      have_archive = true;
    } else {
      request.files.emplace_back(word);
    }
  }
  if (!have_archive) return Usage("no zip file named");
  if (request.files.empty()) return Usage("no file named to put in " + request.archive);
  return kDone;
}

// As PKZIP does: a zip file named without an extension ends in ".ZIP".
std::string WithZipExtension(const std::string& dos_name) {
  std::size_t last = dos_name.find_last_of("\\/:");
  std::string_view base = std::string_view(dos_name).substr(last == std::string::npos ? 0 : last + 1);
  return base.find('.') == std::string_view::npos ? dos_name + ".ZIP" : dos_name;
}

std::string BaseName(const std::string& host_path) {
  std::size_t slash = host_path.find_last_of('/');
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

// Removes what a directory holds, then the directory.
void RemoveDirectory(const std::string& path) {
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") ::unlink((path + "/" + entry->d_name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}

constexpr std::string_view kWorkPrefix = ".pkzip-";

// zip writes the new archive under a name of its own ("zi" and six more
// characters) and renames it at the end; a zip that is killed on the way
// (a file-size limit, a signal) leaves that file behind, empty or half
// made. zip gets a directory of ours beside the archive for it, and the
// directory goes, with whatever zip left in it, however zip ended. Beside
// the archive, so that the rename stays on one file system.
//
// The adapter holds a lock on its directory while it works (flock, which
// ends with the process however it ends). An adapter killed outright
// leaves its directory behind; the next one to work beside that archive
// takes away every such directory of ours that nobody holds.
class WorkDirectory {
 public:
  explicit WorkDirectory(const std::string& archive_host_path) {
    std::size_t slash = archive_host_path.find_last_of('/');
    std::string beside = slash == std::string::npos ? "." : archive_host_path.substr(0, slash == 0 ? 1 : slash);
    SweepStale(beside);
    std::string pattern = beside + (beside.back() == '/' ? "" : "/") + std::string(kWorkPrefix) + "XXXXXX";
    // A sweeper may take a new directory away before its lock is held: one
    // that is gone once it is held is made again.
    for (int tries = 0; tries < 5 && path_.empty(); ++tries) {
      std::string candidate = pattern;
      if (::mkdtemp(candidate.data()) == nullptr) {
        problem_ = std::strerror(errno);
        return;
      }
      int fd = ::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat st;
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
        path_ = candidate;
        lock_ = fd;
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
    if (path_.empty()) problem_ = "its directory was taken away as it was made";
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  ~WorkDirectory() {
    if (path_.empty()) return;
    RemoveDirectory(path_);
    ::close(lock_);
  }
  const std::string& path() const { return path_; }  // empty when it could not be made
  const std::string& problem() const { return problem_; }

 private:
  // Every directory of ours beside the archive that no adapter holds.
  static void SweepStale(const std::string& beside) {
    DIR* dir = ::opendir(beside.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir))
      if (std::string_view(entry->d_name).starts_with(kWorkPrefix)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
      std::string path = beside + "/" + name;
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
      int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveDirectory(path);
      ::close(fd);
    }
  }

  std::string path_;
  std::string problem_;
  int lock_ = -1;
};

struct Source {
  std::string dos_name;
  std::string host_path;
  adapters::FileSum sum;
};

int Run(const Request& request) {
  std::string archive_dos = WithZipExtension(request.archive);
  adapters::ResolvedName archive = adapters::ResolveDosName(archive_dos);
  if (archive.problem.empty()) {
    struct stat st;
    if (::stat(archive.host_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      archive.problem = S_ISDIR(st.st_mode) ? "is a directory, not a zip file" : "is not a regular file";
  }
  if (!archive.problem.empty()) {
    Say(kName, "zip file " + archive_dos + " " + archive.problem);
    return kBadName;
  }

  std::vector<Source> sources;
  for (const std::string& dos_name : request.files) {
    adapters::ResolvedName file = adapters::ResolveExistingFile(dos_name);
    if (!file.problem.empty()) {
      Say(kName, dos_name + " " + file.problem);
      return kBadName;
    }
    std::optional<adapters::FileSum> sum = adapters::SumFile(file.host_path);
    if (!sum) {
      Say(kName, dos_name + " cannot be read: " + std::strerror(errno));
      return kBadName;
    }
    sources.push_back(Source{dos_name, file.host_path, *sum});
  }

  std::string zip = adapters::FindHostProgram("zip");
  if (zip.empty()) {
    Say(kName, "Info-ZIP zip is not on PATH (install the zip package)");
    return kNoZip;
  }
  struct stat before;
  bool archive_existed = ::stat(archive.host_path.c_str(), &before) == 0;
  WorkDirectory work(archive.host_path);
  if (work.path().empty()) {
    Say(kName, "no room for zip's work beside " + archive_dos + " (" + work.problem() + "), so it was not made or changed");
    return kZipFailed;
  }
  if (int stop = adapters::StopRequested()) {
    Say(kName, "stopped by signal " + std::to_string(stop) + " before zip ran, so " + archive_dos +
                   " was not made or changed");
    return kZipFailed;
  }
  // -j: the name alone goes in, as PKZIP stores it; -nw: names are taken
  // literally, never as patterns. zip writes a new archive in the work
  // directory and renames it, so a failure leaves the old one as it was.
  std::vector<std::string> argv = {zip, "-j", "-q", "-nw", "-b", work.path()};
  if (request.update) argv.push_back("-u");
  argv.push_back(archive.host_path);
  argv.push_back("--");
  for (const Source& s : sources) argv.push_back(s.host_path);
  adapters::ChildResult result = adapters::RunHostProgram(argv);
  bool ran = result.start_errno == 0 && result.exited &&
             (result.status == 0 || (request.update && result.status == kZipNothingToDo));
  if (!ran) {
    Say(kName, "zip " + result.Describe() + ", so " + archive_dos + " was not made or changed");
    return result.start_errno != 0 ? kNoZip : kZipFailed;
  }
  // Stopped as zip ended: the door is going, and nothing is moved for it.
  if (int stop = adapters::StopRequested()) {
    Say(kName, "stopped by signal " + std::to_string(stop) + " as zip ended, so every file was left in place");
    return kNotMoved;
  }

  // zip's work file is private (0600); a new archive made in place gets
  // the mode the umask allows, as zip gives it when it works beside the
  // archive. An archive that was there keeps its own.
  if (!archive_existed) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(archive.host_path.c_str(), 0666 & ~mask);
  }

  std::string problem;
  std::optional<std::vector<adapters::ZipEntry>> entries = adapters::ReadZipDirectory(archive.host_path, problem);
  if (!entries) {
    Say(kName, archive_dos + " " + problem);
    return kNotInArchive;
  }
  // Every file is checked before any is removed, so that a failure
  // leaves all of them where they were.
  std::vector<bool> same(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Source& s = sources[i];
    std::string entry_name = BaseName(s.host_path);
    const adapters::ZipEntry* found = nullptr;
    for (const adapters::ZipEntry& e : *entries)
      if (e.name == entry_name) found = &e;
    if (!found) {
      Say(kName, archive_dos + " does not hold " + s.dos_name + " after zip ran");
      return kNotInArchive;
    }
    same[i] = found->size == s.sum.size && found->crc32 == s.sum.crc32;
    // Without -u zip has just put this file in, so it must be these bytes.
    if (!same[i] && !request.update) {
      Say(kName, archive_dos + " holds a copy of " + s.dos_name + " that differs from the file");
      return kNotInArchive;
    }
  }
  int status = kDone;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Source& s = sources[i];
    if (!request.move) {
      Say(kName, s.dos_name + (same[i] ? " added to " : " kept as the newer copy in ") + archive_dos);
    } else if (!same[i]) {
      // Only a file whose very bytes the archive holds is removed.
      Say(kName, s.dos_name + " left in place: " + archive_dos + " holds a newer copy");
      status = kNotMoved;
    } else if (::unlink(s.host_path.c_str()) != 0) {
      Say(kName, s.dos_name + " is in " + archive_dos + " but could not be removed: " + std::strerror(errno));
      status = kNotMoved;
    } else {
      Say(kName, s.dos_name + " moved into " + archive_dos);
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  adapters::EndWithTheDoor(/*tidy_up=*/true);
  Request request;
  if (int status = Parse(argc, argv, request); status != kDone) return status;
  return Run(request);
}
