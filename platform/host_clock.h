// The host's steady clock as the busy paths read it, which only pace
// themselves by it (how often a keyboard or a line is looked at): the
// coarse clock, read in a few nanoseconds where the precise one takes tens,
// and a busy program reads it on every register access. Its tick (1 to
// 4 ms, as the kernel counts) is the finest step it sees.
#pragma once

#include <time.h>

#include <cstdint>

namespace platform {

inline std::uint64_t CoarseSteadyNs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace platform
