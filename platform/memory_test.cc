/*
 * Pins down the bookkeeping of two allocators through what their calls return. The arena tests
 * work in 16-byte paragraphs: they follow LargestFree as blocks are taken and given back, since a
 * header's cost and a merge both show up as changes in that number. Its calls answer with DOS
 * codes: 0 for success, 8 for no room, 9 for a segment that is no block. The heap test does the
 * same in bytes, where freeing also needs the size of the block.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace {

TEST(MemoryArena, KeepsAHeaderPerBlockAsDosDoes) {
  MemoryArena arena(100 * kParagraphBytes);
  EXPECT_EQ(arena.LargestFree(), 99u);  // one header
  std::uint32_t a = 0, b = 0;
  ASSERT_EQ(arena.Allocate(10, a), 0);
  // The block costs 10 + 1 header = 11 of the 100 paragraphs; the 89 left are one header and 88
  // free.
  EXPECT_EQ(arena.LargestFree(), 88u);  // 10 taken, the rest gets a header
  ASSERT_EQ(arena.Allocate(88, b), 0);  // exactly the rest: no header left over
  EXPECT_EQ(arena.LargestFree(), 0u);
  std::uint32_t largest = 123, c = 0;
  // The failed call must overwrite largest, which is why it starts at 123 and not at the 0
  // expected.
  EXPECT_EQ(arena.Allocate(1, c, &largest), 8);
  EXPECT_EQ(largest, 0u);
  EXPECT_EQ(arena.Free(a), 0);
  EXPECT_EQ(arena.Free(b), 0);
  EXPECT_EQ(arena.LargestFree(), 99u);  // merged back into one block
}

TEST(MemoryArena, FreedBlocksMergeWithBothNeighbours) {
  MemoryArena arena(64 * kParagraphBytes);
  std::uint32_t s[3];
  for (std::uint32_t& segment : s) ASSERT_EQ(arena.Allocate(5, segment), 0);
  // Three blocks of 5 cost 6 paragraphs each, so 64 - 18 = 46 are left, and before is 45.
  std::uint32_t before = arena.LargestFree();
  EXPECT_EQ(arena.Free(s[0]), 0);
  EXPECT_EQ(arena.Free(s[2]), 0);  // merges with the free tail
  // The tail gains the 5 paragraphs of s[2] and the header it no longer needs: 45 + 6 = 51. The
  // hole at s[0] stays apart, because s[1] still lies between them.
  EXPECT_EQ(arena.LargestFree(), before + 6);
  EXPECT_EQ(arena.Free(s[1]), 0);  // joins both sides
  EXPECT_EQ(arena.LargestFree(), 63u);
  EXPECT_EQ(arena.AllocatedParagraphs(), 0u);
}

TEST(MemoryArena, FirstFitReusesAHole) {
  MemoryArena arena(64 * kParagraphBytes);
  std::uint32_t a, b, c;
  ASSERT_EQ(arena.Allocate(8, a), 0);
  ASSERT_EQ(arena.Allocate(8, b), 0);
  ASSERT_EQ(arena.Free(a), 0);
  ASSERT_EQ(arena.Allocate(4, c), 0);
  // Both the hole of 8 and the tail of 45 could hold 4 paragraphs; the lower one has to win.
  EXPECT_EQ(c, a);
}

TEST(MemoryArena, ZeroParagraphsCostOnlyAHeader) {
  MemoryArena arena(1 * kParagraphBytes);  // nothing but one header
  EXPECT_EQ(arena.LargestFree(), 0u);
  std::uint32_t segment = 0;
  EXPECT_EQ(arena.Allocate(0, segment), 0);
  EXPECT_NE(arena.Address(segment), nullptr);
  std::uint32_t other = 0;
  // Even an empty block needs a header of its own, and the first one used up the only paragraph.
  EXPECT_EQ(arena.Allocate(0, other), 8);
  EXPECT_EQ(arena.Free(segment), 0);
}

TEST(MemoryArena, FreeingWhatIsNoBlockGivesNine) {
  MemoryArena arena(32 * kParagraphBytes);
  std::uint32_t segment = 0;
  ASSERT_EQ(arena.Allocate(4, segment), 0);
  // One paragraph into the block is still inside its 4, but only the segment Allocate gave names
  // it.
  EXPECT_EQ(arena.Free(segment + 1), 9);
  EXPECT_EQ(arena.Free(segment), 0);
  EXPECT_EQ(arena.Free(segment), 9);  // twice
  EXPECT_EQ(MemoryArena(0).LargestFree(), 0u);
}

TEST(MemoryArena, BlocksAreRealMemoryAndKnowTheirSegment) {
  MemoryArena arena(560 * 1024);
  std::uint32_t segment = 0;
  ASSERT_EQ(arena.Allocate(4096, segment), 0);  // 64 KB
  std::byte* p = arena.Address(segment);
  std::memset(p, 0x5A, 65536);
  EXPECT_EQ(arena.SegmentOf(p), segment);
  // 16 bytes on is the next paragraph of the same block; SegmentOf knows a block by its first byte
  // alone.
  EXPECT_FALSE(arena.SegmentOf(p + 16).has_value());
  int elsewhere = 0;
  EXPECT_FALSE(arena.SegmentOf(&elsewhere).has_value());
}

TEST(ProgramHeap, GranulesFirstFitAndMerging) {
  ProgramHeap heap(15 * 1024);
  EXPECT_EQ(heap.MaxAvail(), 15u * 1024);
  void* a = heap.Allocate(1);  // one 8-byte granule
  void* b = heap.Allocate(100);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Sizes round up to granules of 8: 1 byte takes 8, and 100 bytes take 13 granules, 104 bytes.
  EXPECT_EQ(heap.MemAvail(), 15u * 1024 - 8 - 104);
  EXPECT_EQ(heap.Allocate(16 * 1024), nullptr);
  EXPECT_FALSE(heap.Free(b, 200));  // wrong size: refused, nothing changes
  EXPECT_TRUE(heap.Free(a, 1));
  EXPECT_TRUE(heap.Free(b, 100));
  EXPECT_EQ(heap.MaxAvail(), 15u * 1024);
  EXPECT_EQ(heap.Allocate(0), nullptr);
}

}  // namespace
}  // namespace platform
