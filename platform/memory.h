// Conventional memory: the DOS arena and the program's own small heap.
#pragma once

#include <cstddef>

namespace platform {

class MemoryArena {
 public:
  explicit MemoryArena(std::size_t bytes) : bytes_(bytes) {}

 private:
  [[maybe_unused]] std::size_t bytes_;
};

class ProgramHeap {
 public:
  explicit ProgramHeap(std::size_t bytes) : bytes_(bytes) {}

 private:
  [[maybe_unused]] std::size_t bytes_;
};

}  // namespace platform
