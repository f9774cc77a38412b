/*
 * Tests the simulated physical memory. Allocate places a block whose last byte is at or below a
 * highest address and, when asked, keeps it inside one boundary-aligned span, and PhysicalOf maps
 * host pointers inside a block to physical addresses. DmaWrite succeeds only within a live block;
 * otherwise it reports the fault to the violation handler, or aborts with a DMA VIOLATION message
 * when no handler is set.
 */
#include "sim/physical_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sim {
namespace {

// The repeated case places another twelve 0x97E00 blocks next to the first twelve, and a boundary
// of 0 turns off the span check. PhysicalOf must work for the block start and for a pointer 5
// bytes into it.
TEST(PhysicalMemory, PlacesBlocksBelowTheHighestAddressWithoutCrossingTheBoundary) {
  PhysicalMemory memory;
  struct Case {
    std::size_t size;
    PhysAddr highest;
    PhysAddr boundary;
  };
  for (Case c : {Case{0x100000, 0xFFFFFFFF, 0x100000}, Case{0x97E00, 0xFFFFFFFF, 0x400000},
                 Case{0x97E00, 0xFFFFFFFF, 0x400000}, Case{0x3000, 0x03FFFFFF, 0}}) {
    for (int i = 0; i < 12; ++i) {
      auto block = memory.Allocate(c.size, 0, c.highest, c.boundary);
      ASSERT_TRUE(block);
      EXPECT_LE(block->physical + c.size - 1, c.highest);
      if (c.boundary) {
        // Dividing the first and the last byte by the boundary must give the same span index. For
        // example, a 0x97E00 block with a 0x400000 boundary must start and end in the same 4 MiB
        // span.
        EXPECT_EQ(block->physical / c.boundary, (block->physical + c.size - 1) / c.boundary);
      }
      EXPECT_EQ(memory.PhysicalOf(block->host), block->physical);
      EXPECT_EQ(memory.PhysicalOf(static_cast<char*>(block->host) + 5), block->physical + 5);
    }
  }
}

TEST(PhysicalMemory, ImpossiblePlacementsFail) {
  PhysicalMemory memory;
  EXPECT_FALSE(memory.Allocate(0x200000, 0, 0xFFFFFFFF, 0x100000));  // larger than its boundary
  EXPECT_FALSE(memory.Allocate(0x1000, 0, 0x1000, 0));               // below the first usable page
  EXPECT_FALSE(memory.Allocate(0, 0, 0xFFFFFFFF, 0));
  // Uses half of the 2 MiB window that starts at kFirstAddress, which leaves at most 0x100000
  // free, so the 0x180000 request that follows cannot fit.
  ASSERT_TRUE(memory.Allocate(0x100000, 0, PhysicalMemory::kFirstAddress + 0x1FFFFF, 0));
  EXPECT_FALSE(memory.Allocate(0x180000, 0, PhysicalMemory::kFirstAddress + 0x1FFFFF, 0));  // full
}

// Three violations are reported, in order: a write running past the block's end, a write into the
// freed block, and a write to an address never allocated. The earlier in-bounds write lands at
// host offset 0x100.
TEST(PhysicalMemory, DmaReachesOnlyAllocatedMemoryAndNamesTheFault) {
  PhysicalMemory memory;
  std::vector<std::string> reports;
  memory.SetViolationHandler([&](const std::string& message) { reports.push_back(message); });
  auto block = memory.Allocate(0x2000, 0, 0xFFFFFFFF, 0);
  ASSERT_TRUE(block);
  const char text[] = "picture";
  EXPECT_TRUE(memory.DmaWrite(block->physical + 0x100, text, sizeof text));
  EXPECT_EQ(std::memcmp(static_cast<char*>(block->host) + 0x100, text, sizeof text), 0);
  // The 8 bytes of the string with its terminator, starting at 0x1FFF, run to 0x2006, past the
  // block's 0x2000 bytes.
  EXPECT_FALSE(memory.DmaWrite(block->physical + 0x1FFF, text, sizeof text));  // runs off the end
  PhysAddr freed_at = block->physical;
  ASSERT_TRUE(memory.Free(block->host));
  EXPECT_FALSE(memory.DmaWrite(freed_at, text, sizeof text));
  EXPECT_FALSE(memory.DmaWrite(0x7000'0000, text, sizeof text));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_NE(reports[1].find("that was freed"), std::string::npos);
  EXPECT_NE(reports[2].find("that nobody allocated"), std::string::npos);
}

// With no violation handler set, the same write into a freed block must abort the process, and the
// message must match both the DMA VIOLATION prefix and the freed-memory reason.
TEST(PhysicalMemoryDeathTest, UnhandledDmaIntoFreedMemoryAborts) {
  EXPECT_DEATH(
      {
        PhysicalMemory memory;
        auto block = memory.Allocate(0x1000, 0, 0xFFFFFFFF, 0);
        PhysAddr at = block->physical;
        memory.Free(block->host);
        std::uint32_t word = 0;
        memory.DmaWrite(at, &word, 4);
      },
      "DMA VIOLATION.*that was freed");
}

}  // namespace
}  // namespace sim
