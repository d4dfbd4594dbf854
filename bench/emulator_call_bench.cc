// A call through listara-call to a BBS in Debian's DOSBox (headless, the
// tests' stand-in BBS and the door's own batch file), as the caller sees
// it: from the BBS's request for the door (the moment its batch file
// renames LISTARA.REQ into place) to the last byte of the door's banner on
// the caller's side; from the caller's Q at the door's menu to the BBS's
// next text; and the CPU DOSBox takes while its batch file waits for the
// door to end (asleep in ONESEC.COM).
//   build/bench/emulator_call_bench [CALLS] [WAIT_SECONDS]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/bench_call.h"
#include "tests/support/dosbox_bbs.h"
#include "tests/support/emulated_bbs.h"
#include "tools/bbs_writer.h"

namespace {

using bench::CpuMs;
using bench::NowMs;

constexpr char kBanner[] = "Press any key to continue...";
constexpr char kMenu[] = "ENTER CHOICE [1 2 ? Q]? ";
constexpr double kBannerAimMs = 500, kBackAimMs = 1000, kCpuAimPercent = 3;

using bench::Listener;
using bench::StartListaraCall;

// The caller's end, and the node directory's events, read together.
struct Caller {
  int fd = -1;
  int events = -1;
  std::string seen;
  std::size_t matched = 0;
  double request_at = -1;  // when LISTARA.REQ appeared

  // Until text has come after what was matched before; the time it came, or -1.
  double Await(const std::string& text, int timeout_ms) {
    double end = NowMs() + timeout_ms;
    for (;;) {
      std::size_t at = seen.find(text, matched);
      if (at != std::string::npos) {
        matched = at + text.size();
        return NowMs();
      }
      if (NowMs() >= end) return -1;
      pollfd p[2] = {{fd, POLLIN, 0}, {events, POLLIN, 0}};
      if (::poll(p, 2, static_cast<int>(end - NowMs())) <= 0) continue;
      if (p[1].revents & POLLIN) {
        alignas(inotify_event) char buffer[4096];
        ssize_t n = ::read(events, buffer, sizeof buffer);
        double now = NowMs();
        for (char* e = buffer; n > 0 && e < buffer + n;) {
          auto* event = reinterpret_cast<inotify_event*>(e);
          if (event->len > 0 && std::strcmp(event->name, "LISTARA.REQ") == 0 && request_at < 0) request_at = now;
          e += sizeof(inotify_event) + event->len;
        }
      }
      if (p[0].revents & (POLLIN | POLLHUP)) {
        char chunk[8192];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return -1;
        seen.append(chunk, static_cast<std::size_t>(n));
      }
    }
  }
  void Key(const char* key) {
    ::usleep(100'000);  // the prompt has settled: a key typed ahead of it is flushed
    ssize_t ignored = ::write(fd, key, std::strlen(key));
    (void)ignored;
  }
};


void Print(const char* what, std::vector<double> values, const char* unit) {
  std::sort(values.begin(), values.end());
  std::printf("%-48s median %8.2f %s, worst %8.2f %s\n", what, values[values.size() / 2], unit, values.back(), unit);
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 3;
  double wait_seconds = argc > 2 ? std::atof(argv[2]) : 5;
  std::signal(SIGPIPE, SIG_IGN);
  if (!testing_support::DosBoxBbs::Available()) {
    std::fprintf(stderr, "dosbox is not installed\n");
    return 2;
  }
  testing_support::TempDir dir;
  std::string bbs = dir.Join("bbs");
  bbsfiles::WriteDemoBbs(bbs);
  bbsfiles::DropSpec drop;
  drop.system_path = "C:\\SF\\";
  drop.port = 1;
  drop.baud_rate = 19200;
  drop.time_on = bbsfiles::SecondsOfDayNow();
  bbsfiles::WriteHostFile(bbs + "/DROP1.TPL", bbsfiles::DropFile(drop));
  testing_support::DosBoxBbs dosbox(1, bbs);
  if (!dosbox.ok()) {
    std::fprintf(stderr, "%s\n", dosbox.failure().c_str());
    return 2;
  }
  std::string config = dir.Join("call.conf");
  std::ofstream(config) << "BBS=" << bbs << "\nMODE=emulator\nEMULATOR=127.0.0.1:" << dosbox.port()
                        << "\nLINE=raw\nDOOR=" LISTARA_BIN_DIR "/listara\nADAPTERS=" LISTARA_BIN_DIR
                           "/adapters\nLISTARA_JOURNAL=\n";
  Listener listener;
  std::vector<double> banner, back, waiting;
  for (int i = 0; i < calls; ++i) {
    Caller caller;
    caller.events = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(caller.events, dosbox.node_dir().c_str(), IN_MOVED_TO);
    caller.fd = listener.Connect();
    pid_t call = StartListaraCall(config, listener.Accept());
    double banner_at = caller.Await(kBanner, 15000);
    if (banner_at < 0 || caller.request_at < 0) {
      std::fprintf(stderr, "no banner after the request; the caller saw:\n%s\n", caller.seen.c_str());
      return 2;
    }
    banner.push_back(banner_at - caller.request_at);
    // The batch file waits while the caller is in the door.
    double cpu = CpuMs(dosbox.pid()), start = NowMs();
    while (NowMs() - start < wait_seconds * 1000) ::usleep(50'000);
    waiting.push_back((CpuMs(dosbox.pid()) - cpu) / (NowMs() - start) * 100);
    caller.Key(" ");
    if (caller.Await(kMenu, 5000) < 0) return 2;
    caller.Key("q");
    double quit_at = NowMs();
    double back_at = caller.Await(testing_support::BbsBackText(1), 5000);
    if (back_at < 0) return 2;
    back.push_back(back_at - quit_at);
    std::size_t recorded = dosbox.Record().size();
    ::close(caller.fd);
    ::close(caller.events);
    ::waitpid(call, nullptr, 0);
    dosbox.WaitForRecord(recorded + 1, 5000);
  }
  Print("the BBS's request to the door's banner:", banner, "ms");
  Print("the caller's Q in the door to the BBS's next text:", back, "ms");
  Print("DOSBox's CPU while the batch file waits (%):", waiting, "%");
  bool ok = *std::max_element(banner.begin(), banner.end()) <= kBannerAimMs &&
            *std::max_element(back.begin(), back.end()) <= kBackAimMs &&
            *std::max_element(waiting.begin(), waiting.end()) <= kCpuAimPercent;
  std::printf("%s (aims: at most %.0f ms, %.0f ms and %.0f %% of a core)\n", ok ? "within limits" : "OVER LIMIT",
              kBannerAimMs, kBackAimMs, kCpuAimPercent);
  return ok ? 0 : 1;
}
