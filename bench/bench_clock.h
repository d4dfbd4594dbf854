// The benchmarks' clocks: wall time on the steady clock, the CPU time a
// process has used, and how often it has woken up.
#pragma once

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline double NowMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// CPU time the process has used, in milliseconds.
inline double CpuMs(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  if (sched >> ns) return ns / 1e6;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  std::vector<std::string> fields;
  while (stat >> field) fields.push_back(field);
  if (fields.size() < 15) return 0;
  return (std::stod(fields[13]) + std::stod(fields[14])) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// How often the process has been put to sleep and woken again (its
// voluntary and involuntary context switches): a door that waits well
// wakes seldom.
inline long Wakeups(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0, total = 0;
  while (status >> key) {
    if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
      if (status >> value) total += value;
    }
  }
  return total;
}

}  // namespace bench
