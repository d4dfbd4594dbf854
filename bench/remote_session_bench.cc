// Remote session benchmark; this program plays the caller.
//
// 1. Text: the console's WriteBoth to the caller, each character waiting for
//    the one before to leave, as a session writes; the host machine, the
//    real driver, the local mirror to /dev/null. On a raw pty, a TCP
//    socket on loopback and the same socket as a telnet line, each with
//    the local keyboard on /dev/null and on a pipe that stays open and
//    empty (a live keyboard nobody types on). Against each, the same line's
//    raw rate in the same run: the same bytes written 4 KB at a time, and
//    one byte at a time.
// 2. Start-up: the real door binary in a remote session on a demo BBS with
//    the caller on a TCP socket, from its start until the last byte of its
//    banner (up to "Press any key to continue...") has arrived; against it,
//    cat of the very same bytes into the same kind of socket.
// 3. Idle: the real door on a pty, waiting at its first prompt: the CPU it
//    uses and how often it wakes up; then how soon the caller's key is
//    answered, and at the menu 3,000 bytes that answer nothing and then Q
//    in one write, as a caller's paste comes.
//
//   remote_session_bench [characters] [idle-seconds]
// A 0 leaves that part out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/remote_caller.h"
#include "console/console_io.h"
#include "console/serial.h"
#include "environment/door_info.h"
#include "platform/host_machine.h"
#include "runtime/system.h"
#include "tools/bbs_writer.h"

namespace {

using bench::CpuMs;
using bench::NowMs;
using bench::Wakeups;

constexpr double kAimShareOfRaw = 0.5;
constexpr double kAimKeyboardShare = 0.9;
constexpr double kAimStartUpRatio = 2.0;
constexpr double kAimIdleCpuPercent = 0.005;
constexpr double kAimWakeupsPerSecond = 0.05;
constexpr double kAimAnswerMs = 5.0;
constexpr std::size_t kPastedBytes = 3000;
constexpr double kAimPasteMs = 50.0;

char Pattern(long i) { return static_cast<char>('!' + i % 90); }

enum class LineKind { kPty, kSocket, kTelnetSocket };
const char* LineName(LineKind kind) {
  switch (kind) {
    case LineKind::kPty: return "pty";
    case LineKind::kSocket: return "socket";
    case LineKind::kTelnetSocket: return "telnet socket";
  }
  return "?";
}

// One line: the caller's end, and the door's (a pty's slave path, or the
// descriptor of the socket's other end).
struct Line {
  int caller = -1;
  int door = -1;  // the socket's end, or the pty's slave opened for a raw writer
  std::string slave;
  ~Line() {
    if (caller >= 0) ::close(caller);
    if (door >= 0) ::close(door);
  }
  std::string Spec(bool telnet) const {
    return std::string(telnet ? "telnet:" : "") + (slave.empty() ? "fd:" + std::to_string(door) : slave);
  }
};

bool OpenPty(Line& line) {
  line.caller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line.caller < 0 || ::grantpt(line.caller) != 0 || ::unlockpt(line.caller) != 0) return false;
  line.slave = ::ptsname(line.caller);
  // Held open in raw mode: the caller's end is readable before the door
  // opens it, and a raw writer writes here.
  line.door = ::open(line.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw;
  if (line.door < 0 || ::tcgetattr(line.door, &raw) != 0) return false;
  ::cfmakeraw(&raw);
  return ::tcsetattr(line.door, TCSANOW, &raw) == 0;
}

// A TCP connection on loopback: the caller connects, the door's end is the
// accepted socket.
bool OpenSocket(Line& line) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bool ok = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  line.caller = ok ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  ok = ok && line.caller >= 0 &&
       ::connect(line.caller, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  line.door = ok ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  if (listener >= 0) ::close(listener);
  return line.door >= 0;
}

bool Open(LineKind kind, Line& line) { return kind == LineKind::kPty ? OpenPty(line) : OpenSocket(line); }

// The caller's side: reads until `want` bytes after `skip` have come, or a
// minute passed, checking them against the pattern when asked.
class Reader {
 public:
  Reader(int fd, long want, long skip, bool check)
      : thread_([=, this] {
          std::vector<char> chunk(1 << 16);
          long at = -skip;
          double end = NowMs() + 60000;
          while (at < want && NowMs() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::read(fd, chunk.data(), chunk.size());
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i, ++at)
              if (check && at >= 0 && chunk[static_cast<std::size_t>(i)] != Pattern(at)) wrong_ = true;
          }
          received_ = std::max(at, 0L);
          done_ms_ = NowMs();
        }) {}
  // The moment the last byte came; 0 when not all came, or not in order.
  double Finish(long want) {
    thread_.join();
    return received_ == want && !wrong_ ? done_ms_ : 0;
  }

 private:
  std::atomic<long> received_{0};
  std::atomic<bool> wrong_{false};
  double done_ms_ = 0;
  std::thread thread_;
};

// The line's own rate: bytes per second written chunk bytes at a time by a
// plain writer, read by the same caller.
double RawRate(LineKind kind, long bytes, std::size_t chunk) {
  Line line;
  if (!Open(kind, line)) return 0;
  std::vector<char> data(static_cast<std::size_t>(bytes));
  for (long i = 0; i < bytes; ++i) data[static_cast<std::size_t>(i)] = Pattern(i);
  Reader reader(line.caller, bytes, 0, false);
  double start = NowMs();
  for (long at = 0; at < bytes;) {
    ssize_t n = ::write(line.door, data.data() + at, std::min<std::size_t>(chunk, static_cast<std::size_t>(bytes - at)));
    if (n <= 0) break;
    at += n;
  }
  double done = reader.Finish(bytes);
  return done > 0 ? bytes / ((done - start) / 1000.0) : 0;
}

// The door's rate: characters per second through WriteBoth, the local
// keyboard on keyboard_fd; 0 when the text came out wrong.
double DoorRate(LineKind kind, long characters, int keyboard_fd) {
  Line line;
  if (!Open(kind, line)) return 0;
  bool telnet = kind == LineKind::kTelnetSocket;
  ::setenv("LISTARA_COM1", line.Spec(telnet).c_str(), 1);
  // A telnet line starts with the door's four offers, which this caller
  // leaves unanswered.
  Reader reader(line.caller, characters, telnet ? 12 : 0, true);

  // The local mirror goes to /dev/null, the report to the real stdout; the
  // keyboard is what the caller asked for.
  std::fflush(stdout);
  int saved_stdout = ::dup(1), saved_stdin = ::dup(0);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, 1);
  ::close(null);
  ::dup2(keyboard_fd, 0);

  double start = 0;
  {
    platform::HostMachine machine;
    platform::SetMachine(&machine);
    runtime::Run([&] {
      environment::Door() = environment::DoorInfo{};
      environment::Door().PortNumber = 1;
      environment::Door().BaudRate = 19200;
      environment::Door().MaxBaud = 19200;
      environment::Door().ThisTime = 60;
      console::ComInit();
      console::ConsoleInit();
      console::OpenCallerPort();
      start = NowMs();
      long sent = 0;
      while (sent < characters) {
        std::string text;
        for (; text.size() < 255 && sent < characters; ++sent) text.push_back(Pattern(sent));
        console::WriteBoth(text);
      }
      console::ReleasePort();
    });
    machine.Restore();
    platform::SetMachine(nullptr);
  }
  ::dup2(saved_stdout, 1);
  ::dup2(saved_stdin, 0);
  ::close(saved_stdout);
  ::close(saved_stdin);
  ::unsetenv("LISTARA_COM1");
  double done = reader.Finish(characters);
  return done > 0 ? characters / ((done - start) / 1000.0) : 0;
}

// The best of a few runs: the first run of a process pays for warming up,
// and a busy machine spoils single runs; a run that came out wrong (0)
// spoils the figure.
template <class F>
double Best(int runs, F run) {
  double best = 0;
  for (int i = 0; i < runs; ++i) {
    double rate = run();
    if (rate <= 0) return 0;
    best = std::max(best, rate);
  }
  return best;
}

void Text(long characters) {
  int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int keys[2];
  if (null < 0 || ::pipe2(keys, O_CLOEXEC) != 0) return;
  for (LineKind kind : {LineKind::kPty, LineKind::kSocket, LineKind::kTelnetSocket}) {
    const char* name = LineName(kind);
    if (kind != LineKind::kTelnetSocket) {
      // The raw rates of the same kind of line, in bytes per second.
      double block = Best(3, [&] { return RawRate(kind, 32L << 20, 4096); });
      double single = Best(3, [&] { return RawRate(kind, 256L << 10, 1); });
      std::printf("raw %s, 4 KB writes: %.0f bytes per second\n", name, block);
      std::printf("raw %s, 1-byte writes: %.0f bytes per second\n", name, single);
    }
    // In turn, so that both see the same machine; the best run of each.
    double quiet = 0, live = 0;
    bool quiet_wrong = false, live_wrong = false;
    for (int round = 0; round < 3; ++round) {
      double a = DoorRate(kind, characters, null), b = DoorRate(kind, characters, keys[0]);
      quiet_wrong = quiet_wrong || a == 0;
      live_wrong = live_wrong || b == 0;
      quiet = std::max(quiet, a);
      live = std::max(live, b);
    }
    if (quiet_wrong) quiet = 0;
    if (live_wrong) live = 0;
    std::printf("WriteBoth to a %s caller, keyboard on /dev/null: %.0f characters per second%s\n", name, quiet,
                quiet == 0 ? " (NOT ALL RECEIVED IN ORDER)" : "");
    std::printf("WriteBoth to a %s caller, keyboard a live pipe: %.0f characters per second%s\n", name, live,
                live == 0 ? " (NOT ALL RECEIVED IN ORDER)" : "");
    std::fflush(stdout);
  }
  ::close(null);
  ::close(keys[0]);
  ::close(keys[1]);
}

// A demo BBS with a drop file for a remote caller on COM1, logged on now.
struct RemoteBbs {
  std::string root;
  bbsfiles::DemoBbs bbs;
  RemoteBbs() {
    char dir_template[] = "/tmp/listara-bench-XXXXXX";
    if (!::mkdtemp(dir_template)) return;
    root = dir_template;
    bbs = bbsfiles::WriteDemoBbs(root);
    bench::WriteRemoteCallerDrop(bbs);
  }
  ~RemoteBbs() {
    if (!root.empty()) std::filesystem::remove_all(root);
  }
};

// Starts the door with its line on fd 3 (or the pty named), the local
// keyboard on keys, the local screen to /dev/null.
pid_t StartDoor(const RemoteBbs& bbs, const std::string& com1, int line_fd, int keys) {
  std::string door = std::string(LISTARA_BIN_DIR) + "/listara";
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(keys, 0);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (line_fd == 3) ::fcntl(3, F_SETFD, 0);  // the door inherits it
    else if (line_fd >= 0) ::dup2(line_fd, 3);
    if (::chdir(bbs.bbs.door_dir.c_str()) != 0) ::_exit(126);
    ::setenv("LISTARA_DRIVE_C", bbs.root.c_str(), 1);
    ::setenv("LISTARA_COM1", com1.c_str(), 1);
    ::execl(door.c_str(), door.c_str(), "/NOLOG", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

// Reads the caller's side until text has arrived; got collects the bytes.
bool ReadUntil(int fd, const std::string& text, double timeout_ms, std::string* got = nullptr) {
  std::string mine;
  std::string& bytes = got ? *got : mine;
  double deadline = NowMs() + timeout_ms;
  while (bytes.find(text) == std::string::npos) {
    double left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left) + 1) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

void EndDoor(pid_t child) {
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// From the door's start to the last byte of its banner on a socket, and
// cat of those bytes into the same kind of socket; the best of ten each,
// after one run that warms the caches.
void StartUp() {
  RemoteBbs bbs;
  int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::string banner;
  double door_ms = 1e9, cat_ms = 1e9;
  for (int round = 0; round < 11; ++round) {
    Line line;
    if (!OpenSocket(line)) return;
    std::string got;
    double start = NowMs();
    pid_t child = StartDoor(bbs, "fd:3", line.door, null);
    bool ok = ReadUntil(line.caller, "Press any key to continue...", 10000, &got);
    double took = NowMs() - start;
    EndDoor(child);
    if (!ok) {
      std::printf("the door never showed its banner\n");
      return;
    }
    if (round > 0) door_ms = std::min(door_ms, took);  // the first run warms the caches
    banner = got.substr(0, got.find("Press any key to continue...") + std::strlen("Press any key to continue..."));
  }
  std::string file = bbs.root + "/banner.bin";
  std::ofstream(file, std::ios::binary) << banner;
  for (int round = 0; round < 11; ++round) {
    Line line;
    if (!OpenSocket(line)) return;
    double start = NowMs();
    pid_t child = ::fork();
    if (child == 0) {
      ::dup2(line.door, 1);
      ::execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    bool ok = ReadUntil(line.caller, "Press any key to continue...", 10000);
    double took = NowMs() - start;
    ::waitpid(child, nullptr, 0);
    if (ok && round > 0) cat_ms = std::min(cat_ms, took);
  }
  ::close(null);
  std::printf("remote start-up to the banner's last byte (%zu bytes, socket): %.2f ms; cat of its bytes: %.2f ms\n",
              banner.size(), door_ms, cat_ms);
}

struct IdleFigures {
  bool ok = false;
  double cpu_percent = 0;
  double wakeups_per_second = 0;
  double answer_ms = 0;
  double paste_ms = 0;
};

// The door idle at its first prompt on a pty, then a key and a paste.
IdleFigures IdleAtAPrompt(double idle_seconds) {
  IdleFigures result;
  RemoteBbs bbs;
  Line line;
  int keys[2];
  if (!OpenPty(line) || ::pipe2(keys, O_CLOEXEC) != 0) return result;
  // No local keys: a pipe that stays open.
  pid_t child = StartDoor(bbs, line.slave, -1, keys[0]);
  if (ReadUntil(line.caller, "Press any key to continue...", 10000)) {
    ::usleep(200000);  // let it settle into the wait
    double cpu_before = CpuMs(child), wall_before = NowMs();
    long wakeups_before = Wakeups(child);
    ReadUntil(line.caller, "\x01never", idle_seconds * 1000.0);
    double cpu = CpuMs(child) - cpu_before, wall = NowMs() - wall_before;
    result.cpu_percent = 100.0 * cpu / wall;
    result.wakeups_per_second = (Wakeups(child) - wakeups_before) * 1000.0 / wall;
    double typed = NowMs();
    if (::write(line.caller, " ", 1) == 1 && ReadUntil(line.caller, "ENTER CHOICE [1 2 ? Q]? ", 5000)) {
      result.answer_ms = NowMs() - typed;
      ::usleep(200000);
      std::string paste;
      for (std::size_t i = 0; i < kPastedBytes; ++i) paste.push_back("3456789acdefghijk"[i % 17]);
      paste.push_back('Q');
      double pasted = NowMs();
      result.ok = ::write(line.caller, paste.data(), paste.size()) == static_cast<ssize_t>(paste.size()) &&
                  ReadUntil(line.caller, "< Returning", 5000);
      result.paste_ms = NowMs() - pasted;
    }
  }
  int status = 0;
  for (int waited = 0; waited < 5000 && ::waitpid(child, &status, WNOHANG) == 0; waited += 10) ::usleep(10000);
  if (::waitpid(child, &status, WNOHANG) == 0) {
    EndDoor(child);
    result.ok = false;
  }
  result.ok = result.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ::close(keys[0]);
  ::close(keys[1]);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // The doors measured keep no journal (unless asked): its lines would run into the figures.
  ::setenv("LISTARA_JOURNAL", "", 0);
  long characters = argc > 1 ? std::atol(argv[1]) : 1000000;
  double idle_seconds = argc > 2 ? std::atof(argv[2]) : 30.0;
  if (characters > 0) {
    Text(characters);
    StartUp();
  }
  if (idle_seconds > 0) {
    IdleFigures idle = IdleAtAPrompt(idle_seconds);
    std::printf("remote session idle at a prompt: %.4f%% of one core over %.1f s (aim %.3f%%)%s\n",
                idle.cpu_percent, idle_seconds, kAimIdleCpuPercent, idle.ok ? "" : "; SESSION FAILED");
    std::printf("remote session idle at a prompt: %.3f wake-ups per second (aim %.2f)\n", idle.wakeups_per_second,
                kAimWakeupsPerSecond);
    std::printf("caller's key answered with the menu in %.1f ms (aim %.0f ms)\n", idle.answer_ms, kAimAnswerMs);
    std::printf("%zu pasted bytes and Q at the menu answered in %.1f ms (aim %.0f ms)\n", kPastedBytes,
                idle.paste_ms, kAimPasteMs);
  }
  std::printf("aims: text at least %.1f of the line's 4 KB rate, a live keyboard at least %.1f of /dev/null's, "
              "start-up at most %.0f x cat\n",
              kAimShareOfRaw, kAimKeyboardShare, kAimStartUpRatio);
  return 0;
}
