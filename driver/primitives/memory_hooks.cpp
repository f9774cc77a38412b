/*
 * Provides the pool-backed allocation hooks and the swappable table that the primitives reach
 * through GetMemoryHooks. Each pool block carries a 64-byte header holding the caller's size, and
 * callers get the address just past it. Free and reallocate step back by the same 64 bytes to find
 * the header. InstallMemoryHooks checks all four entries before it publishes the table with a
 * release store, and GetMemoryHooks pairs that store with an acquire load.
 */
#include "driver/primitives/memory_hooks.h"

#include <atomic>
#include <cstring>

#include "platform/kernel/wdm.h"

namespace {

constexpr ULONG kPoolTag = POOL_TAG("Wdm ");
// A whole cache line in front of the caller's bytes keeps them cache-aligned.
constexpr SIZE_T kHeaderBytes = 64;

struct POOL_BLOCK_HEADER {
  SIZE_T nBytes;
};
static_assert(sizeof(POOL_BLOCK_HEADER) <= kHeaderBytes);

POOL_BLOCK_HEADER* HeaderOf(PVOID pBlock) {
  return reinterpret_cast<POOL_BLOCK_HEADER*>(static_cast<PUCHAR>(pBlock) - kHeaderBytes);
}

PVOID PoolAllocateMemory(SIZE_T nBytes) {
  // Refuses any size whose header addition would wrap SIZE_T, so the allocation is never shorter
  // than asked.
  if (nBytes > static_cast<SIZE_T>(-1) - kHeaderBytes) return nullptr;
  PVOID pRaw = ExAllocatePoolWithTag(NonPagedPoolCacheAligned, nBytes + kHeaderBytes, kPoolTag);
  if (pRaw == nullptr) return nullptr;
  static_cast<POOL_BLOCK_HEADER*>(pRaw)->nBytes = nBytes;
  return static_cast<PUCHAR>(pRaw) + kHeaderBytes;
}

PVOID PoolAllocateZeroedMemory(SIZE_T nCount, SIZE_T nElementSize) {
  SIZE_T nBytes = 0;
  // An overflowing count times size gives null instead of a short block.
  if (__builtin_mul_overflow(nCount, nElementSize, &nBytes)) return nullptr;
  PVOID pBlock = PoolAllocateMemory(nBytes);
  if (pBlock != nullptr) std::memset(pBlock, 0, nBytes);
  return pBlock;
}

void PoolFreeMemory(PVOID pBlock) {
  if (pBlock == nullptr) return;
  ExFreePoolWithTag(HeaderOf(pBlock), kPoolTag);
}

// The new block is taken before the old one is freed, so a failure leaves the old block intact.
// The copy takes the smaller of the recorded old size and the new size.
PVOID PoolReallocateMemory(PVOID pBlock, SIZE_T nBytes) {
  PVOID pNew = PoolAllocateMemory(nBytes);
  if (pNew == nullptr) return nullptr;
  if (pBlock != nullptr) {
    SIZE_T nOldBytes = HeaderOf(pBlock)->nBytes;
    std::memcpy(pNew, pBlock, nOldBytes < nBytes ? nOldBytes : nBytes);
    PoolFreeMemory(pBlock);
  }
  return pNew;
}

// Starts on the pool table, so allocation works before any install.
std::atomic<const MEMORY_HOOKS*> g_pMemoryHooks{&g_PoolMemoryHooks};

}  // namespace

const MEMORY_HOOKS g_PoolMemoryHooks = {
    PoolAllocateMemory,
    PoolAllocateZeroedMemory,
    PoolReallocateMemory,
    PoolFreeMemory,
};

BOOLEAN InstallMemoryHooks(const MEMORY_HOOKS* pHooks) {
  if (pHooks == nullptr) pHooks = &g_PoolMemoryHooks;
  if (pHooks->AllocateMemory == nullptr || pHooks->AllocateZeroedMemory == nullptr ||
      pHooks->ReallocateMemory == nullptr || pHooks->FreeMemory == nullptr) {
    return FALSE;
  }
  g_pMemoryHooks.store(pHooks, std::memory_order_release);
  return TRUE;
}

const MEMORY_HOOKS* GetMemoryHooks() { return g_pMemoryHooks.load(std::memory_order_acquire); }
