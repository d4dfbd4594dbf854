/*
 * Hands out memory from two preallocated buffers using first-fit search over ordered maps. The
 * arena counts in paragraphs and keeps free and allocated blocks in one map, with a paragraph
 * reserved before each for its header. The heap counts in bytes and has separate maps for free and
 * used ranges. Both split a block on allocation and merge neighbours on release, and their
 * bookkeeping lives outside the memory handed out.
 */
#include "platform/memory.h"

#include <algorithm>
#include <cstdint>

namespace platform {

MemoryArena::MemoryArena(std::size_t bytes)
    : paragraphs_(static_cast<std::uint32_t>(std::min<std::size_t>(bytes / kParagraphBytes, UINT32_MAX - 1))),
      // Left uninitialised on purpose: a large simulated arena costs pages
      // only where it is used.
      memory_(new std::byte[std::size_t{paragraphs_} * kParagraphBytes + kParagraphBytes]) {
  // Paragraph 0 is the first header, so a 160-byte arena of 10 paragraphs starts as one free block
  // at segment 1 with 9.
  if (paragraphs_ > 0) blocks_[1] = Block{paragraphs_ - 1, true};
}

std::uint16_t MemoryArena::Allocate(std::uint32_t paragraphs, std::uint32_t& segment,
                                    std::uint32_t* largest) {
  for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
    Block& block = it->second;
    if (!block.free || block.paragraphs < paragraphs) continue;
    if (block.paragraphs > paragraphs) {
      // The rest keeps a header of its own, so it loses one paragraph.
      std::uint32_t rest_segment = it->first + paragraphs + 1;
      // Taking 3 of 9 paragraphs at segment 1 puts the next header at 4 and a free block of 5 at
      // segment 5. One paragraph left over becomes a block of size 0. Inserting into the map
      // leaves the block reference valid.
      blocks_[rest_segment] = Block{block.paragraphs - paragraphs - 1, true};
    }
    block.paragraphs = paragraphs;
    block.free = false;
    segment = it->first;
    return 0;
  }
  if (largest) *largest = LargestFree();
  return 8;
}

std::uint16_t MemoryArena::Free(std::uint32_t segment) {
  auto it = blocks_.find(segment);
  if (it == blocks_.end() || it->second.free) return 9;
  it->second.free = true;
  auto next = std::next(it);
  if (next != blocks_.end() && next->second.free) {
    // Blocks cover the arena without gaps, so map neighbours always touch and no address test is
    // needed. The extra 1 is the vanished header: 3 and 5 merge back into 9.
    it->second.paragraphs += 1 + next->second.paragraphs;
    blocks_.erase(next);
  }
  if (it != blocks_.begin()) {
    auto previous = std::prev(it);
    if (previous->second.free) {
      previous->second.paragraphs += 1 + it->second.paragraphs;
      blocks_.erase(it);
    }
  }
  return 0;
}

std::uint32_t MemoryArena::LargestFree() const {
  std::uint32_t best = 0;
  for (const auto& [segment, block] : blocks_)
    if (block.free) best = std::max(best, block.paragraphs);
  return best;
}

std::uint32_t MemoryArena::AllocatedParagraphs() const {
  std::uint32_t total = 0;
  for (const auto& [segment, block] : blocks_)
    if (!block.free) total += block.paragraphs;
  return total;
}

std::byte* MemoryArena::Address(std::uint32_t segment) {
  // A segment equal to paragraphs_ is accepted because a zero-size block can sit there: taking 8
  // of 9 paragraphs at segment 1 leaves one at segment 10. The constructor's spare paragraph backs
  // that address.
  if (segment > paragraphs_) return nullptr;
  return memory_.get() + std::size_t{segment} * kParagraphBytes;
}

std::optional<std::uint32_t> MemoryArena::SegmentOf(const void* p) const {
  auto base = reinterpret_cast<std::uintptr_t>(memory_.get());
  auto at = reinterpret_cast<std::uintptr_t>(p);
  if (p == nullptr || at < base) return std::nullopt;
  std::uintptr_t offset = at - base;
  if (offset % kParagraphBytes != 0 || offset / kParagraphBytes > paragraphs_) return std::nullopt;
  auto segment = static_cast<std::uint32_t>(offset / kParagraphBytes);
  auto it = blocks_.find(segment);
  // Only the exact start of an allocated block counts; a pointer into its middle finds no entry.
  if (it == blocks_.end() || it->second.free) return std::nullopt;
  return segment;
}

namespace {
std::size_t Granules(std::size_t bytes) {
  // Rounds up: 1 and 8 give 8, 9 gives 16.
  return (bytes + ProgramHeap::kGranule - 1) / ProgramHeap::kGranule * ProgramHeap::kGranule;
}
}  // namespace

ProgramHeap::ProgramHeap(std::size_t bytes)
    : bytes_(bytes / kGranule * kGranule), memory_(new std::byte[bytes_ + kGranule]) {
  if (bytes_ > 0) free_[0] = bytes_;
}

void* ProgramHeap::Allocate(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  std::size_t size = Granules(bytes);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < size) continue;
    std::size_t offset = it->first;
    std::size_t rest = it->second - size;
    free_.erase(it);
    // An exact fit leaves no entry, so free_ holds no empty ranges. Asking a 64-byte heap for 20
    // bytes uses 24 and leaves 40 at offset 24.
    if (rest > 0) free_[offset + size] = rest;
    used_[offset] = size;
    return memory_.get() + offset;
  }
  return nullptr;
}

bool ProgramHeap::Free(void* p, std::size_t bytes) {
  if (p == nullptr) return bytes == 0;
  auto base = reinterpret_cast<std::uintptr_t>(memory_.get());
  auto at = reinterpret_cast<std::uintptr_t>(p);
  if (at < base) return false;
  std::size_t offset = at - base;
  auto used = used_.find(offset);
  // Sizes are compared after rounding, so a block taken as 20 bytes can be freed with any size
  // from 17 to 24.
  if (used == used_.end() || used->second != Granules(bytes)) return false;
  std::size_t size = used->second;
  used_.erase(used);
  auto [it, inserted] = free_.emplace(offset, size);
  (void)inserted;
  auto next = std::next(it);
  // Unlike in the arena, a used range may lie between two free entries, so they merge only when
  // one ends exactly where the next begins.
  if (next != free_.end() && it->first + it->second == next->first) {
    it->second += next->second;
    free_.erase(next);
  }
  if (it != free_.begin()) {
    auto previous = std::prev(it);
    if (previous->first + previous->second == it->first) {
      previous->second += it->second;
      free_.erase(it);
    }
  }
  return true;
}

std::size_t ProgramHeap::MaxAvail() const {
  std::size_t best = 0;
  for (const auto& [offset, length] : free_) best = std::max(best, length);
  return best;
}

std::size_t ProgramHeap::MemAvail() const {
  std::size_t total = 0;
  for (const auto& [offset, length] : free_) total += length;
  return total;
}

}  // namespace platform
