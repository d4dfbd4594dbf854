// Conventional memory: the DOS arena and the program's own small heap, both
// backed by real memory so that buffers taken from them can be used.
//
// The arena is kept the way DOS keeps it: a chain of blocks, each preceded
// by a one-paragraph header (the memory control block). A block is named by
// its segment, the paragraph just after its header. Allocation is first fit,
// a freed block merges with free neighbours, and the largest free block is
// what an impossible request would be told. A zero-paragraph request is
// valid and costs only its header, as on DOS.
//
// The heap is the run time's: byte requests rounded up to 8-byte granules,
// first fit, freed by address and size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace platform {

inline constexpr std::size_t kParagraphBytes = 16;

class MemoryArena {
 public:
  // The arena spans this many bytes (whole paragraphs), headers included.
  explicit MemoryArena(std::size_t bytes);

  // INT 21h 48h. 0 and the block's segment, or 8 (insufficient memory) and,
  // in largest, the size of the largest free block in paragraphs.
  std::uint16_t Allocate(std::uint32_t paragraphs, std::uint32_t& segment,
                         std::uint32_t* largest = nullptr);
  // INT 21h 49h. 0, or 9 when segment names no allocated block.
  std::uint16_t Free(std::uint32_t segment);
  // Paragraphs of the largest block an allocation could get now.
  std::uint32_t LargestFree() const;
  std::uint32_t TotalParagraphs() const { return paragraphs_; }
  // Paragraphs held by allocated blocks (headers not counted).
  std::uint32_t AllocatedParagraphs() const;

  // Where a segment's bytes are; nullptr outside the arena.
  std::byte* Address(std::uint32_t segment);
  // The segment whose block starts at p, if p is such an address.
  std::optional<std::uint32_t> SegmentOf(const void* p) const;

 private:
  struct Block {
    std::uint32_t paragraphs = 0;
    bool free = true;
  };
  std::uint32_t paragraphs_ = 0;
  std::unique_ptr<std::byte[]> memory_;
  std::map<std::uint32_t, Block> blocks_;  // by segment, in address order
};

class ProgramHeap {
 public:
  static constexpr std::size_t kGranule = 8;

  explicit ProgramHeap(std::size_t bytes);

  // GetMem: nullptr when no free block is large enough (or for 0 bytes).
  void* Allocate(std::size_t bytes);
  // FreeMem: the same address and size as allocated. False when they do not
  // name an allocated block (nothing is changed then).
  bool Free(void* p, std::size_t bytes);
  // The largest block Allocate could give (MaxAvail) and all free bytes (MemAvail).
  std::size_t MaxAvail() const;
  std::size_t MemAvail() const;
  std::size_t Size() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
  std::unique_ptr<std::byte[]> memory_;
  std::map<std::size_t, std::size_t> free_;  // offset -> length, in address order
  std::map<std::size_t, std::size_t> used_;  // offset -> length
};

}  // namespace platform
