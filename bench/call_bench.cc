// listara-call answering calls, as a caller sees it: from the connection
// accepted to the last byte of the door's banner ("Press any key to
// continue...") on the caller's side, for 100 calls one after another and
// for 32 callers at once on a pool of 32; and the CPU that 32 calls waiting
// at the banner use. Each call is a TCP connection on the loopback whose
// accepted end is handed to a new listara-call on its stdin, as a systemd
// socket with Accept=yes does.
//   build/bench/call_bench [CALLS] [IDLE_SECONDS]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/bench_call.h"
#include "platform/node_lock.h"
#include "tests/support/sim_harness.h"
#include "tools/bbs_writer.h"

namespace {

using bench::CpuMs;
using bench::NowMs;

constexpr int kPool = 32;
constexpr const char* kBanner = "Press any key to continue...";
constexpr double kMedianAimMs = 20, kWorstAimMs = 50, kIdleAimPercent = 0.01;

using bench::Listener;
using bench::StartListaraCall;

// A call: listara-call started on the accepted end, the caller's end read.
struct Call {
  pid_t pid = -1;
  int caller = -1;
  double accepted_ms = 0;
  double banner_ms = -1;
  std::string seen;
};


void Start(Call& call, const Listener& listener, const std::string& config) {
  call.caller = listener.Connect();
  int accepted = listener.Accept();
  call.accepted_ms = NowMs();
  call.pid = StartListaraCall(config, accepted);
}

// Reads every caller's end until each has its banner.
void AwaitBanners(std::vector<Call*> calls) {
  double give_up = NowMs() + 20000;
  while (NowMs() < give_up) {
    std::vector<pollfd> fds;
    std::vector<Call*> waiting;
    for (Call* c : calls)
      if (c->banner_ms < 0) {
        fds.push_back({c->caller, POLLIN, 0});
        waiting.push_back(c);
      }
    if (fds.empty()) return;
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    double now = NowMs();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char chunk[8192];
      ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n <= 0) {
        waiting[i]->banner_ms = 1e9;  // hung up on: counted as never
        continue;
      }
      waiting[i]->seen.append(chunk, static_cast<std::size_t>(n));
      if (waiting[i]->seen.find(kBanner) != std::string::npos) waiting[i]->banner_ms = now - waiting[i]->accepted_ms;
    }
  }
}

void HangUp(Call& call) {
  ::close(call.caller);
  int status;
  ::waitpid(call.pid, &status, 0);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 100;
  int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  std::signal(SIGPIPE, SIG_IGN);
  testing_support::TempDir dir;
  std::string bbs = dir.Join("bbs");
  bbsfiles::WriteDemoBbs(bbs);
  for (int n = 1; n <= kPool; ++n) std::filesystem::create_directories(bbs + "/NODE" + std::to_string(n));
  std::string config = dir.Join("call.conf");
  std::ofstream(config) << "BBS=" << bbs << "\nNODES=1-" << kPool << "\nDOOR=" LISTARA_BIN_DIR "/listara\n"
                        << "ADAPTERS=" LISTARA_BIN_DIR "/adapters\nMAX_PER_ADDRESS=0\nLISTARA_JOURNAL=\n";
  Listener listener;

  // One at a time.
  std::vector<double> serial;
  for (int i = 0; i < calls; ++i) {
    Call call;
    Start(call, listener, config);
    AwaitBanners({&call});
    serial.push_back(call.banner_ms);
    HangUp(call);
  }
  std::printf("accept to banner, one call at a time (%d calls): median %.2f ms, worst %.2f ms (aim %.0f ms)\n", calls,
              Median(serial), *std::max_element(serial.begin(), serial.end()), kMedianAimMs);

  // 32 at once.
  std::vector<Call> pool(kPool);
  for (Call& call : pool) Start(call, listener, config);
  std::vector<Call*> all;
  for (Call& call : pool) all.push_back(&call);
  AwaitBanners(all);
  std::vector<double> at_once;
  for (const Call& call : pool) at_once.push_back(call.banner_ms);
  std::printf("accept to banner, %d calls at once: median %.2f ms, worst %.2f ms (aim %.0f ms)\n", kPool,
              Median(at_once), *std::max_element(at_once.begin(), at_once.end()), kWorstAimMs);

  // The 32 calls waiting at the banner: listara-call and its door each.
  std::vector<pid_t> processes;
  for (const Call& call : pool) processes.push_back(call.pid);
  for (int n = 1; n <= kPool; ++n) {
    long door = platform::LookAtNodeLock(bbs + "/NODE" + std::to_string(n)).holder.pid;
    if (door > 0) processes.push_back(static_cast<pid_t>(door));
  }
  auto cpu = [&processes] {
    double total = 0;
    for (pid_t pid : processes) total += CpuMs(pid);
    return total;
  };
  double cpu_before = cpu(), wall_before = NowMs();
  ::sleep(static_cast<unsigned>(idle_seconds));
  double per_call = (cpu() - cpu_before) / (NowMs() - wall_before) * 100.0 / kPool;
  std::printf("%d idle calls at the banner: %.4f%% CPU per call (aim %.2f%%), %zu processes\n", kPool, per_call,
              kIdleAimPercent, processes.size());
  for (Call& call : pool) HangUp(call);
  return 0;
}
