// Serial line benchmark on the host machine with a pty caller (this program
// holds the master): text to the caller one character at a time, each
// waiting until the transmit buffer is empty as the console does, and the
// CPU a program uses while it waits for a key with the port open.
//
//   serial_throughput_bench [characters] [idle-seconds]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "console/serial.h"
#include "platform/host_machine.h"
#include "platform/uart_registers.h"
#include "runtime/system.h"

namespace {

constexpr double kTargetCharsPerSecond = 100000;
constexpr double kTargetIdleCpuPercent = 2.0;

double ThreadCpuSeconds() {
  rusage usage;
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  long characters = argc > 1 ? std::atol(argv[1]) : 1000000;
  double idle_seconds = argc > 2 ? std::atof(argv[2]) : 5.0;

  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::perror("pty");
    return 1;
  }
  ::setenv("LISTARA_COM1", ::ptsname(master), 1);

  // The caller: reads everything and checks it against the pattern.
  std::atomic<long> received{0};
  std::atomic<bool> wrong{false};
  std::atomic<bool> stop{false};
  // During the idle phase the caller types a key now and then.
  std::atomic<bool> typing{false};
  std::atomic<std::int64_t> typed_at_ns{0};
  std::thread caller([&] {
    char chunk[65536];
    long at = 0;
    auto last_key = std::chrono::steady_clock::now();
    while (!stop) {
      auto now = std::chrono::steady_clock::now();
      if (typing && typed_at_ns == 0 && now - last_key > std::chrono::milliseconds(100)) {
        last_key = now;
        typed_at_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
        if (::write(master, "k", 1) != 1) break;
      }
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, typing ? 5 : 50) <= 0) continue;
      ssize_t n = ::read(master, chunk, sizeof chunk);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i, ++at)
        if (chunk[i] != static_cast<char>('!' + at % 90)) wrong = true;
      received += n;
    }
  });

  double chars_per_second = 0, idle_cpu_percent = 0, worst_key_ms = 0, total_key_ms = 0;
  long idle_passes = 0, keys = 0;
  platform::HostMachine machine;
  platform::SetMachine(&machine);
  int code = runtime::Run([&] {
    using namespace console;
    ComInit();
    ComPorts[1].RxSize = 4000;
    ComPorts[1].TxSize = 2000;
    ComPorts[1].HonourXonXoff = true;
    ComPorts[1].SendXonXoff = true;
    ComPorts[1].KeepFlowChars = false;
    if (!ComOpen(1, 115200, 8, 1, 'N')) {
      std::printf("open failed: code %d\n", ComOpenError);
      runtime::Halt(1);
    }
    using Uart = platform::UartRegisters;
    std::uint16_t msr = ComPorts[1].BaseAddress + Uart::kModemStatus;

    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < characters; ++i) {
      // The console's drain wait: carrier, then the queue.
      for (;;) {
        if (!(platform::M().In(msr) & Uart::kMsrCarrier)) runtime::Halt(2);
        if (ComTxCount(1) == 0) break;
      }
      ComSendChar(1, static_cast<std::uint8_t>('!' + i % 90));
    }
    while (ComTxCount(1) != 0) platform::M().Idle(1);
    while (received < characters) platform::M().Idle(1);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    chars_per_second = characters / seconds;

    // A prompt waiting for a key: the keyboard check gives up the time
    // slice, then the line is looked at.
    double cpu_before = ThreadCpuSeconds();
    auto idle_start = std::chrono::steady_clock::now();
    auto idle_end = idle_start + std::chrono::duration<double>(idle_seconds);
    typing = true;
    while (std::chrono::steady_clock::now() < idle_end) {
      if (platform::M().KeyWaiting()) platform::M().ReadKey();
      std::uint8_t c;
      if (ComReadChar(1, c) && typed_at_ns != 0) {
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        double ms = (std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - typed_at_ns) / 1e6;
        worst_key_ms = std::max(worst_key_ms, ms);
        total_key_ms += ms;
        ++keys;
        typed_at_ns = 0;
      }
      if (!(platform::M().In(msr) & Uart::kMsrCarrier)) break;
      ++idle_passes;
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - idle_start).count();
    idle_cpu_percent = 100.0 * (ThreadCpuSeconds() - cpu_before) / wall;
    typing = false;
    ComCloseKeepLine(1);
  });
  machine.Restore();
  platform::SetMachine(nullptr);
  stop = true;
  caller.join();
  ::close(master);

  std::printf("serial output to a pty caller: %.0f characters per second (%ld characters%s; target %.0f)\n",
              chars_per_second, characters, wrong ? ", CORRUPTED" : "", kTargetCharsPerSecond);
  std::printf("idle at a key wait with the port open: %.2f%% of one core (%ld passes in %.1f s; target %.1f%%)\n",
              idle_cpu_percent, idle_passes, idle_seconds, kTargetIdleCpuPercent);
  std::printf("caller's key to the program: %.2f ms on average, %.2f ms at worst (%ld keys)\n",
              keys ? total_key_ms / keys : 0.0, worst_key_ms, keys);
  bool ok = code == 0 && !wrong && chars_per_second >= kTargetCharsPerSecond &&
            idle_cpu_percent <= kTargetIdleCpuPercent;
  std::printf("%s\n", ok ? "ok" : "BELOW TARGET");
  return ok ? 0 : 1;
}
