// A large list by Zmodem over loopback TCP: through the door on a telnet
// line (the door's session up to the protocol menu, then DSZ.EXE's relay
// and codec) against lrzsz's sz run directly on a TCP connection of its
// own, its output thrown away. The caller's side is the same for both: rz
// behind a relay of the caller's client, which speaks telnet for the door.
// Also the door's screen capture (its stdout, as listara-node keeps it in
// SCREEN.LOG) during the transfer, per megabyte sent. Aims: at least 0.9
// of sz's rate; under 1 KB of capture per MB.
//   zmodem_download_bench [areas] [entries]
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_clock.h"
#include "platform/telnet_codec.h"
#include "tests/support/door_process.h"
#include "tests/support/sim_harness.h"
#include "tools/bbs_writer.h"

namespace {

using bench::NowMs;

constexpr double kTargetRatio = 0.9;
constexpr double kTargetCaptureBytesPerMb = 1024;

// A TCP connection on the loopback: the caller's end and the far end.
struct Connection {
  int caller = -1;
  int far = -1;
  bool Open() {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bool ok = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::listen(listener, 1) == 0 && ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    caller = ok ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    ok = ok && caller >= 0 && ::connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    far = ok ? ::accept4(listener, nullptr, nullptr, 0) : -1;  // inherited by the door or sz
    if (listener >= 0) ::close(listener);
    return far >= 0;
  }
  ~Connection() {
    for (int fd : {caller, far})
      if (fd >= 0) ::close(fd);
  }
};

pid_t Spawn(const std::vector<std::string>& words, int in, int out, int err, const std::string& cwd) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// The caller's client: the connection on one side, rz (or the test's eye)
// on the other; with a codec, telnet on the connection.
class Client {
 public:
  Client(int connection, bool telnet) : fd_(connection) {
    if (telnet) codec_ = std::make_unique<platform::TelnetCodec>(platform::TelnetCodec::Role::kRelay);
  }

  // Reads until the door has shown text; false when it did not in time.
  bool ReadUntil(const std::string& text, double timeout_ms = 600000) {
    double end = NowMs() + timeout_ms;
    while (screen_.find(text, matched_) == std::string::npos) {
      if (NowMs() > end || !Pump(200)) return false;
    }
    matched_ = screen_.find(text, matched_) + text.size();
    return true;
  }
  void Type(const std::string& keys) { Send(keys); }

  // rz in dir on a socketpair relayed to the connection, until it ends:
  // the seconds it took, or a negative number when it failed.
  double Receive(const std::string& dir) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    double start = NowMs();
    pid_t rz = Spawn({"/usr/bin/rz", "-y", "-q"}, pair[1], pair[1], null, dir);
    ::close(pair[1]);
    ::close(null);
    receiver_ = pair[0];
    int status = 0;
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {receiver_, POLLIN, 0}};
      ::poll(fds, 2, 20);
      char chunk[65536];
      if (fds[0].revents & POLLIN) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) break;
        std::string_view bytes(chunk, static_cast<std::size_t>(n));
        std::string data, answers;
        if (codec_) {
          codec_->FromPeer(bytes, data, answers);
        } else {
          data.assign(bytes);
        }
        WriteAll(fd_, answers);
        WriteAll(receiver_, data);
      }
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        ssize_t n = ::read(receiver_, chunk, sizeof chunk);
        if (n > 0) Send(std::string(chunk, static_cast<std::size_t>(n)));
      }
      if (::waitpid(rz, &status, WNOHANG) == rz) break;
    }
    double seconds = (NowMs() - start) / 1000.0;
    ::close(receiver_);
    receiver_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
  }

 private:
  static void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    }
  }
  void Send(const std::string& data) {
    std::string wire;
    if (codec_) codec_->ToPeer(data, wire);
    WriteAll(fd_, codec_ ? wire : data);
  }
  bool Pump(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return true;
    char chunk[65536];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    std::string answers;
    if (codec_) {
      codec_->FromPeer(std::string_view(chunk, static_cast<std::size_t>(n)), screen_, answers);
      WriteAll(fd_, answers);
    } else {
      screen_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  int fd_;
  int receiver_ = -1;
  std::unique_ptr<platform::TelnetCodec> codec_;
  std::string screen_;
  std::size_t matched_ = 0;
};

struct DoorRun {
  double seconds = -1;
  double capture_bytes = 0;
  double list_bytes = 0;
};

// One call through the door: the list built, not zipped, sent by Zmodem;
// the list is copied to list_copy on the way.
DoorRun ThroughTheDoor(const std::string& root, const std::string& door_dir, const std::string& list_copy) {
  DoorRun run;
  Connection line;
  if (!line.Open()) return run;
  testing_support::DoorOptions options;
  options.binary = std::string(LISTARA_BIN_DIR) + "/listara";
  options.cwd = door_dir;
  options.args = {"/NOLOG"};
  options.env = {"LISTARA_DRIVE_C=" + root, "LISTARA_COM1=telnet:fd:" + std::to_string(line.far),
                 "PATH=" LISTARA_BIN_DIR "/adapters:/usr/bin:/bin"};
  options.inherit_fds = {line.far};
  testing_support::DoorProcess door(options);
  Client client(line.caller, true);
  bool ok = client.ReadUntil("Press any key to continue...");
  client.Type(" ");
  ok = ok && client.ReadUntil("ENTER CHOICE [1 2 ? Q]? ");
  client.Type("1");
  ok = ok && client.ReadUntil("Should I PKZIP the file? [Y/n] ");
  client.Type("n");
  ok = ok && client.ReadUntil("ENTER CHOICE  [X Y B Z Q] ");
  ok = ok && door.WaitFor("ENTER CHOICE  [X Y B Z Q] ");
  if (!ok) {
    std::fprintf(stderr, "the door's session did not reach the protocols:\n%s\n", door.Output().c_str());
    return run;
  }
  // A copy for sz to send by itself: the door takes its list away at its end.
  std::string list = testing_support::ReadFile(door_dir + "/LISTAR1.TXT");
  run.list_bytes = static_cast<double>(list.size());
  bbsfiles::WriteHostFile(list_copy, list);
  std::size_t capture_before = door.Output().size();
  client.Type("z");
  ok = client.ReadUntil("Begin Receiving LISTAR1.TXT\r\n\r\n");
  // The door's screen is read all along, as listara-node's file takes it.
  bool ended = false;
  std::thread screen([&] { ended = door.WaitFor("DSZ ended with completion code of ", 600000); });
  testing_support::TempDir received;
  double seconds = ok ? client.Receive(received.path()) : -1;
  screen.join();
  run.capture_bytes = static_cast<double>(door.Output().size() - capture_before);
  if (ended && seconds > 0 && client.ReadUntil("ENTER CHOICE [1 2 ? Q]? ")) {
    run.seconds = seconds;
  } else {
    std::fprintf(stderr, "the download through the door failed:\n%s\n",
                 door.Output().substr(capture_before).c_str());
  }
  client.Type("q");
  door.Finish(10000);
  return run;
}

// sz run directly on a TCP connection of its own, its output to output.
double SzDirectly(const std::string& file, const std::string& output) {
  Connection line;
  if (!line.Open()) return -1;
  int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t sz = Spawn({"/usr/bin/sz", file}, line.far, line.far, out, "");
  ::close(out);
  ::close(line.far);
  line.far = -1;
  Client client(line.caller, false);
  testing_support::TempDir received;
  double seconds = client.Receive(received.path());
  int status = 0;
  ::waitpid(sz, &status, 0);
  if (seconds < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "sz directly failed (status %d, rz %.3f)\n", status, seconds);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("LISTARA_JOURNAL", "", 0);
  ::signal(SIGPIPE, SIG_IGN);
  int areas = argc > 1 ? std::atoi(argv[1]) : 120;
  int entries = argc > 2 ? std::atoi(argv[2]) : 4000;
  testing_support::TempDir dir;
  bbsfiles::DemoBbs bbs = bbsfiles::WriteBigBbs(dir.path(), areas, entries);
  bbsfiles::DropSpec drop;
  drop.port = 1;
  drop.baud_rate = 19200;
  drop.max_baud = 19200;
  drop.system_path = "C:\\SF\\";
  std::time_t now = std::time(nullptr);
  std::tm local;
  ::localtime_r(&now, &local);
  drop.time_on = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
  drop.this_time = 60;
  bbsfiles::WriteHostFile(bbs.door_dir + "/SFDOORS.DAT", bbsfiles::DropFile(drop));

  // Five rounds each, in turn, the best of each, so that a busy moment
  // favours neither side.
  DoorRun best;
  double sz_s = 1e18;
  for (int round = 0; round < 5; ++round) {
    DoorRun run = ThroughTheDoor(dir.path(), bbs.door_dir, dir.Join("list.txt"));
    if (run.seconds > 0 && (best.seconds < 0 || run.seconds < best.seconds)) best = run;
    double direct = SzDirectly(dir.Join("list.txt"), "/dev/null");
    if (direct > 0) sz_s = std::min(sz_s, direct);
  }
  if (best.seconds < 0 || sz_s >= 1e18) {
    std::printf("Zmodem download: A TRANSFER FAILED\n");
    return 1;
  }
  double mb = best.list_bytes / (1 << 20);
  double ratio = sz_s / best.seconds;
  double capture_per_mb = best.capture_bytes / mb;
  std::printf("Zmodem of a %.1f MB list over TCP: through the door on a telnet line %.3f s, sz directly %.3f s, "
              "ratio %.2f (target %.1f)\n",
              mb, best.seconds, sz_s, ratio, kTargetRatio);
  std::printf("screen capture during the download: %.0f bytes, %.0f bytes per MB (target under %.0f)\n",
              best.capture_bytes, capture_per_mb, kTargetCaptureBytesPerMb);
  bool ok = ratio >= kTargetRatio && capture_per_mb < kTargetCaptureBytesPerMb;
  std::printf("%s\n", ok ? "ok" : "BELOW TARGET");
  return ok ? 0 : 1;
}
