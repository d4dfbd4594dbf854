// A BBS in Debian's DOSBox, headless, as listara-call meets it: how much
// CPU the emulator takes while the BBS waits for a call and while the
// door's batch file waits for the reply (asleep in ONESEC.COM), and how
// long each step of a call takes on the emulator's side: connection to the
// BBS's greeting, the greeting to the request, the reply to the BBS's next
// text, and the link closed to the BBS's record of its carrier gone.
//   build/bench/dosbox_wait_bench
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "call/handover.h"
#include "tests/support/dosbox_bbs.h"

namespace {

using bench::CpuMs;
using bench::NowMs;

constexpr int kCalls = 3;
constexpr double kWaitSeconds = 5;
constexpr double kCpuAimPercent = 3;

double Percent(pid_t pid, double seconds) {
  double cpu = CpuMs(pid), start = NowMs();
  while (NowMs() - start < seconds * 1000) ::usleep(50'000);
  return (CpuMs(pid) - cpu) / (NowMs() - start) * 100;
}

struct Figures {
  std::vector<double> greeting, request, back, gone, waiting;
};

void Print(const char* what, std::vector<double> values, const char* unit) {
  std::sort(values.begin(), values.end());
  std::printf("%-44s median %7.2f %s, worst %7.2f %s\n", what, values[values.size() / 2], unit, values.back(), unit);
}

}  // namespace

int main() {
  if (!testing_support::DosBoxBbs::Available()) {
    std::fprintf(stderr, "dosbox is not installed\n");
    return 2;
  }
  testing_support::DosBoxBbs bbs(1);
  if (!bbs.ok()) {
    std::fprintf(stderr, "%s\n", bbs.failure().c_str());
    return 2;
  }
  double idle = Percent(bbs.pid(), kWaitSeconds);
  Figures f;
  std::string failure;
  for (int call = 0; call < kCalls; ++call) {
    std::size_t recorded = bbs.Record().size();
    call::Request pending;
    call::ClearLeftovers(bbs.node_dir(), 1, &pending, &failure);
    double start = NowMs();
    testing_support::EmulatorLink link(bbs.port());
    if (!link.ReadUntil(testing_support::BbsGreeting(1), 10000)) return 2;
    f.greeting.push_back(NowMs() - start);
    start = NowMs();
    while (call::TakeRequest(bbs.node_dir(), 1).state == call::RequestState::kNone) {
      if (NowMs() - start > 5000) return 2;
      ::usleep(5'000);
    }
    f.request.push_back(NowMs() - start);
    f.waiting.push_back(Percent(bbs.pid(), kWaitSeconds));
    start = NowMs();
    call::WriteReply(bbs.node_dir(), call::Reply::kBack, &failure);
    if (!link.ReadUntil(testing_support::BbsBackText(1), 5000)) return 2;
    f.back.push_back(NowMs() - start);
    bbs.WaitForRecord(recorded + 2, 2000);
    start = NowMs();
    link.Close();
    if (!bbs.WaitForRecord(recorded + 3, 5000)) return 2;
    f.gone.push_back(NowMs() - start);
  }
  std::printf("DOSBox's CPU, the BBS waiting for a call:      %.2f %% of one core over %.0f s\n", idle, kWaitSeconds);
  Print("DOSBox's CPU, the batch file waiting (%):", f.waiting, "%");
  Print("connection to the BBS's greeting:", f.greeting, "ms");
  Print("greeting to the request in the node directory:", f.request, "ms");
  Print("the back reply to the BBS's next text:", f.back, "ms");
  Print("link closed to the BBS's carrier gone:", f.gone, "ms");
  bool ok = *std::max_element(f.waiting.begin(), f.waiting.end()) <= kCpuAimPercent && idle <= kCpuAimPercent;
  std::printf("%s (aim: at most %.0f %% of a core while waiting)\n", ok ? "within limits" : "OVER LIMIT", kCpuAimPercent);
  return ok ? 0 : 1;
}
