/*
 * Holds the BBS's texts and two timed waits: one polls the record until it is long enough, the
 * other reads the link until it falls silent.
 */
#include "tests/support/emulated_bbs.h"

#include <chrono>
#include <thread>

namespace testing_support {

std::string BbsGreeting(int node) { return "Welcome to the stand-in BBS, node " + std::to_string(node) + ".\r\n"; }
std::string BbsBackText(int node) { return "Back at the stand-in BBS, node " + std::to_string(node) + ".\r\n"; }

bool EmulatedBbs::WaitForRecord(std::size_t count, int timeout_ms) const {
  long long end = NowMs() + timeout_ms;
  while (Record().size() < count) {
    if (NowMs() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

EmulatorLink::EmulatorLink(int port, int timeout_ms) { Attach(ConnectTcp(port, timeout_ms)); }

bool EmulatorLink::DrainUntilQuiet(int quiet_ms, int max_ms) {
  long long end = NowMs() + max_ms;
  while (NowMs() < end) {
    // ReadSome's false can mean silence or a closed link; only silence counts as quiet.
    if (!ReadSome(quiet_ms)) return !SeesHangUp(0);
  }
  // Output was still coming at max_ms.
  return false;
}

}  // namespace testing_support
