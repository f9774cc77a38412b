/*
 * Tests the memory-hook layer. A MEMORY_HOOKS table holds allocate, zeroed-allocate, reallocate
 * and free routines; g_PoolMemoryHooks is the default, InstallMemoryHooks swaps in a complete
 * table, and null puts the pool table back. AllocBuffer and FreeBuffer give 32-byte-aligned
 * buffers on top of whatever table is installed. The ksim::pool simulator counts outstanding
 * tagged blocks and injects allocation failures, and PrimitivesTest restores the pool hooks and
 * checks for leaks after each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/primitives/block_allocator.h"
#include "driver/primitives/memory_hooks.h"
#include "platform/kernel/pool.h"
#include "tests/driver/primitives/primitives_fixture.h"

namespace {

using primitives_test::PrimitivesTest;
// The tag that blocks from the pool hooks are counted under.
constexpr ULONG kWdm = POOL_TAG("Wdm ");

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Hooks that hand out blocks at a chosen misalignment and record what they were asked for.
struct MisalignedHooks {
  // Shared by the static hook routines; each test sets nMisalignment before allocating and reads
  // the rest afterwards.
  static inline SIZE_T nMisalignment = 0;
  static inline SIZE_T nLastRequest = 0;
  static inline PVOID pLastBlock = nullptr;
  static inline PVOID pLastFreed = nullptr;

  static PVOID Allocate(SIZE_T nBytes) {
    nLastRequest = nBytes;
    // Asks the pool for the extra bytes so the returned pointer can sit nMisalignment bytes into
    // the block.
    auto* pRaw = static_cast<PUCHAR>(g_PoolMemoryHooks.AllocateMemory(nBytes + nMisalignment));
    if (pRaw == nullptr) return nullptr;
    pLastBlock = pRaw + nMisalignment;
    return pLastBlock;
  }
  static void Free(PVOID pBlock) {
    pLastFreed = pBlock;
    // Subtracts the same offset, so the pool gets back the pointer it handed out.
    g_PoolMemoryHooks.FreeMemory(static_cast<PUCHAR>(pBlock) - nMisalignment);
  }
  // Only allocate and free are replaced; zeroed allocation and reallocation come from the pool
  // table.
  static inline const MEMORY_HOOKS kTable = {Allocate, g_PoolMemoryHooks.AllocateZeroedMemory,
                                             g_PoolMemoryHooks.ReallocateMemory, Free};
};

TEST_F(PrimitivesTest, AllocBufferIsAlignedWhateverTheHookReturnsAndFreesTheHooksBlock) {
  ASSERT_TRUE(InstallMemoryHooks(&MisalignedHooks::kTable));
  // Every offset from 0 to 63 covers each possible misalignment relative to 32 and to 64.
  for (SIZE_T nMisalignment = 0; nMisalignment < 64; ++nMisalignment) {
    MisalignedHooks::nMisalignment = nMisalignment;
    auto* pBuffer = static_cast<PUCHAR>(AllocBuffer(100));
    ASSERT_NE(pBuffer, nullptr);
    EXPECT_EQ(Address(pBuffer) % 32, 0u) << nMisalignment;
    // 40 bytes beyond the request, room for the stored pointer and the shift up to alignment.
    EXPECT_EQ(MisalignedHooks::nLastRequest, 140u);
    // The hook's pointer lives in the 8 bytes below the buffer, inside the hook's block.
    EXPECT_GE(Address(pBuffer), Address(MisalignedHooks::pLastBlock) + 8);
    EXPECT_LE(Address(pBuffer) + 100, Address(MisalignedHooks::pLastBlock) + 140);
    // Writing the whole buffer lets the sanitizer build catch a buffer that runs past the hook's
    // block.
    std::memset(pBuffer, 0xAB, 100);
    PVOID pBlock = MisalignedHooks::pLastBlock;
    FreeBuffer(pBuffer);
    // FreeBuffer must hand the hook the block it allocated, not the aligned pointer.
    EXPECT_EQ(MisalignedHooks::pLastFreed, pBlock);
  }
}

TEST_F(PrimitivesTest, AllocBufferRefusesEmptyCountsAndReportsExhaustion) {
  EXPECT_EQ(AllocBuffer(0), nullptr);
  // A negative count is refused like zero.
  EXPECT_EQ(AllocBuffer(-5), nullptr);
  // Freeing null is accepted and does nothing.
  FreeBuffer(nullptr);
  // A failed pool allocation comes back as null.
  ksim::pool::FailNth(1);
  EXPECT_EQ(AllocBuffer(64), nullptr);
}

TEST_F(PrimitivesTest, PoolHooksGiveCacheAlignedTaggedBlocks) {
  const MEMORY_HOOKS* pHooks = GetMemoryHooks();
  PVOID pBlock = pHooks->AllocateMemory(10);
  ASSERT_NE(pBlock, nullptr);
  EXPECT_EQ(Address(pBlock) % 64, 0u);
  // Exactly one block is outstanding under the tag, and none once it is freed; freeing null
  // changes nothing.
  EXPECT_EQ(ksim::pool::OutstandingBlocks(kWdm), 1u);
  pHooks->FreeMemory(pBlock);
  pHooks->FreeMemory(nullptr);
  EXPECT_EQ(ksim::pool::OutstandingBlocks(kWdm), 0u);
}

TEST_F(PrimitivesTest, ZeroedAllocationIsZeroAndRefusesAnOverflowingProduct) {
  const MEMORY_HOOKS* pHooks = GetMemoryHooks();
  // 7 * 9 = 63 bytes, all of which must be zero.
  auto* pBlock = static_cast<PUCHAR>(pHooks->AllocateZeroedMemory(7, 9));
  ASSERT_NE(pBlock, nullptr);
  EXPECT_EQ(std::vector<UCHAR>(pBlock, pBlock + 63), std::vector<UCHAR>(63, 0));
  pHooks->FreeMemory(pBlock);
  // 2^33 * 2^33 overflows a 64-bit SIZE_T; the product is refused rather than wrapping to a small
  // size.
  EXPECT_EQ(pHooks->AllocateZeroedMemory(SIZE_T{1} << 33, SIZE_T{1} << 33), nullptr);
}

TEST_F(PrimitivesTest, ReallocationCopiesWhatBothBlocksHold) {
  const MEMORY_HOOKS* pHooks = GetMemoryHooks();
  // Growing must not read past the small block (the sanitizer build would see it).
  auto* pSmall = static_cast<PUCHAR>(pHooks->AllocateMemory(10));
  ASSERT_NE(pSmall, nullptr);
  for (int i = 0; i < 10; ++i) pSmall[i] = static_cast<UCHAR>(i + 1);
  // Growing keeps the first 10 bytes.
  auto* pLarge = static_cast<PUCHAR>(pHooks->ReallocateMemory(pSmall, 4096));
  ASSERT_NE(pLarge, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pLarge[i], i + 1);

  auto* pShrunk = static_cast<PUCHAR>(pHooks->ReallocateMemory(pLarge, 4));
  ASSERT_NE(pShrunk, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pShrunk[i], i + 1);
  // Only the latest block is outstanding: each successful reallocation released the block it
  // replaced.
  EXPECT_EQ(ksim::pool::OutstandingBlocks(kWdm), 1u);

  // Reallocating null acts as a plain allocation.
  auto* pFresh = static_cast<PUCHAR>(pHooks->ReallocateMemory(nullptr, 16));
  ASSERT_NE(pFresh, nullptr);
  pHooks->FreeMemory(pFresh);
  pHooks->FreeMemory(pShrunk);
}

TEST_F(PrimitivesTest, FailedReallocationLeavesTheOldBlockValid) {
  const MEMORY_HOOKS* pHooks = GetMemoryHooks();
  auto* pBlock = static_cast<PUCHAR>(pHooks->AllocateMemory(32));
  ASSERT_NE(pBlock, nullptr);
  std::memset(pBlock, 0x5A, 32);
  // Fails the allocation the reallocation makes; the old block must keep its contents and still be
  // freed by the caller.
  ksim::pool::FailNth(1);
  EXPECT_EQ(pHooks->ReallocateMemory(pBlock, 64), nullptr);
  EXPECT_EQ(std::vector<UCHAR>(pBlock, pBlock + 32), std::vector<UCHAR>(32, 0x5A));
  pHooks->FreeMemory(pBlock);
}

TEST_F(PrimitivesTest, AHookTableWithAGapIsRefused) {
  // A copy of the pool table with one routine missing.
  MEMORY_HOOKS incomplete = g_PoolMemoryHooks;
  incomplete.ReallocateMemory = nullptr;
  EXPECT_FALSE(InstallMemoryHooks(&incomplete));
  // The refused table leaves the current one in place.
  EXPECT_EQ(GetMemoryHooks(), &g_PoolMemoryHooks);
  ASSERT_TRUE(InstallMemoryHooks(&MisalignedHooks::kTable));
  EXPECT_EQ(GetMemoryHooks(), &MisalignedHooks::kTable);
  // Passing null puts the pool table back.
  EXPECT_TRUE(InstallMemoryHooks(nullptr));
  EXPECT_EQ(GetMemoryHooks(), &g_PoolMemoryHooks);
}

}  // namespace
