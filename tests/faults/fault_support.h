// Shared checks of the fault tests: after every fault the door's logs hold
// whole lines only, each one a line the door writes (or the test put there
// before), and the BBS's own files are as they were.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sim_harness.h"

namespace faults_testing {

using HostSnapshot = std::vector<std::pair<std::string, std::string>>;

// Every regular file under root with its bytes, except the door's own:
// those in its directory (the list files, a made-up drop file) and the logs.
inline HostSnapshot HostFiles(const std::string& root) {
  HostSnapshot files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string path = entry.path().string();
    if (path.find("/DOOR") != std::string::npos || path.ends_with(".LOG")) continue;
    files.emplace_back(path, testing_support::ReadFile(path));
  }
  std::sort(files.begin(), files.end());
  return files;
}

enum class LogKind { kPrivate, kAlert };

// The lines the door writes to its logs, indent included; a log line of
// the test's own ("BBS line 00042") stands for what the BBS keeps there.
inline const std::vector<std::regex>& LinePatterns(LogKind kind) {
  static const std::vector<std::regex> kPrivate = [] {
    std::vector<std::regex> patterns;
    for (const char* p : {
             R"(BBS line \d{5})",
             R"( {8}[^ ].{0,40} began Listara with \d+ minutes left)",
             R"( {8}\.)",
             R"( {8}\.   Option 1 selected - Building full list)",
             R"( {8}\.   Option 2 selected - Building list of files as of \d\d-\d\d-\d\d)",
             R"( {8}\.   Option Q selected with \d+ minutes left)",
             R"( {8}\.   ERROR: File [^ ].*)",
             R"( {8}\.   \(-?\d+\) [A-Za-z][-A-Za-z0-9 !().]*)",
             R"( {8}\.   (PKZIP|DSZ) returned code of \d+)",
             R"( {8}\.   Denied access to security level of -?\d+)",
             R"( {8}\.   Unable to load Spitfire System Files)",
             R"( {8}\.   (\*\*\* ){10}\*\*\*)",
             R"( {8}\.   Out of disk space)",
             R"( {8}\.   Error \d+ at [0-9A-F]{4}:[0-9A-F]{4})",
             R"( {8}\.   -{20} SCREEN CAPTURE (INVOKED|ENDED) -{20})",
             R"( {8}\.     [^\r\n\x1a]*)",
         })
      patterns.emplace_back(p);
    return patterns;
  }();
  static const std::vector<std::regex> kAlert = [] {
    std::vector<std::regex> patterns;
    for (const char* p : {
             R"(BBS line \d{5})",
             R"( {4}[^ ].{0,40} issued warning on \d\d-\d\d-\d\d at \d\d:\d\d:\d\d \( -?\d+ baud \))",
             R"( {6}ERROR: File [^ ].*)",
             R"( {6}\(-?\d+\) [A-Za-z][-A-Za-z0-9 !().]*)",
             R"( {6}\.   (PKZIP|DSZ) returned code of \d+)",
             R"( {6}Out of disk space)",
             R"( {6}(\*\*\* ){10}\*\*\*)",
             R"( {6}Error \d+ at [0-9A-F]{4}:[0-9A-F]{4})",
         })
      patterns.emplace_back(p);
    return patterns;
  }();
  return kind == LogKind::kPrivate ? kPrivate : kAlert;
}

// Every line of the log ends CR LF and is one whole line of the door's (or
// the BBS's): none cut short, none run into another.
inline ::testing::AssertionResult WholeLines(const std::string& log, LogKind kind) {
  if (!log.empty() && !log.ends_with("\r\n"))
    return ::testing::AssertionFailure() << "the log ends in a cut line: ..." << log.substr(log.size() - std::min<std::size_t>(log.size(), 80));
  std::size_t start = 0;
  int number = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    std::string line = log.substr(start, end - start);
    ++number;
    bool known = std::any_of(LinePatterns(kind).begin(), LinePatterns(kind).end(),
                             [&](const std::regex& p) { return std::regex_match(line, p); });
    if (!known) return ::testing::AssertionFailure() << "line " << number << " is not a whole line: [" << line << "]";
    start = end + 2;
  }
  return ::testing::AssertionSuccess();
}

// Whole lines of this many bytes, as a BBS's own log would hold them.
inline std::string BbsLogLines(int count) {
  std::string text;
  char line[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "BBS line %05d\r\n", i);
    text += line;
  }
  return text;
}

// A directory of stand-in outside programs: shell scripts under the DOS
// names the door looks for, put first on the door's PATH.
class StandIns {
 public:
  void Add(const std::string& dos_name, const std::string& script) {
    dir_.Write(dos_name, "#!/bin/sh\n" + script + "\n");
    ::chmod(dir_.Join(dos_name).c_str(), 0755);
  }
  std::string PathSetting(const std::string& rest = "/usr/bin:/bin") const { return "PATH=" + dir_.path() + ":" + rest; }
  std::string Join(const std::string& name) const { return dir_.Join(name); }

 private:
  testing_support::TempDir dir_;
};

// Another program holding a host file: holdfile with a DOS open mode, for
// so many seconds. Ended (if still holding) when the object goes.
class Holder {
 public:
  Holder(const std::string& drive_c, const std::string& mode, int seconds, const std::string& dos_path) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<std::string> env_strings = {"PATH=/usr/bin:/bin", "LISTARA_DRIVE_C=" + drive_c};
    std::vector<char*> env;
    for (std::string& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    std::string program = LISTARA_BIN_DIR "/tools/holdfile";
    std::string seconds_text = std::to_string(seconds);
    std::vector<std::string> words = {program, mode, seconds_text, dos_path};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    out_ = pipe_fds[0];
    char c;
    pollfd pfd{out_, POLLIN, 0};
    while (::poll(&pfd, 1, 5000) == 1 && ::read(out_, &c, 1) == 1 && c != '\n') first_line_ += c;
  }
  ~Holder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // "held" and the host path once the file is open; the DOS error text
  // when it could not be.
  const std::string& first_line() const { return first_line_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string first_line_;
};

}  // namespace faults_testing
