/*
 * Hands out 32-byte aligned blocks by over-allocating through the memory hooks and storing the
 * hook's own pointer just below the aligned start. FreeBuffer reads that pointer back, so it
 * accepts only pointers from AllocBuffer.
 */
#include "driver/primitives/block_allocator.h"

#include <cstring>

#include "driver/primitives/memory_hooks.h"

namespace {

constexpr ULONG_PTR kAlignment = 32;
// Room for the hook's pointer below the aligned start plus the worst-case rounding.
constexpr SIZE_T kExtraBytes = 40;
constexpr ULONG_PTR kSavedPointerBytes = sizeof(PVOID);

PVOID* SavedPointerSlot(PVOID pBuffer) {
  return reinterpret_cast<PVOID*>(static_cast<PUCHAR>(pBuffer) - kSavedPointerBytes);
}

}  // namespace

PVOID AllocBuffer(LONG nBytes) {
  if (nBytes <= 0) return nullptr;
  PVOID pBlock = GetMemoryHooks()->AllocateMemory(static_cast<SIZE_T>(nBytes) + kExtraBytes);
  if (pBlock == nullptr) return nullptr;
  // Stepping past the pointer slot before rounding keeps the slot inside the block. On a 64-bit
  // build, 8 bytes plus at most 31 of rounding use 39 of the 40 extra bytes.
  ULONG_PTR nStart = reinterpret_cast<ULONG_PTR>(pBlock) + kSavedPointerBytes;
  nStart = (nStart + kAlignment - 1) & ~(kAlignment - 1);
  PVOID pBuffer = reinterpret_cast<PVOID>(nStart);
  std::memcpy(SavedPointerSlot(pBuffer), &pBlock, sizeof pBlock);
  return pBuffer;
}

void FreeBuffer(PVOID pBuffer) {
  if (pBuffer == nullptr) return;
  PVOID pBlock = nullptr;
  std::memcpy(&pBlock, SavedPointerSlot(pBuffer), sizeof pBlock);
  GetMemoryHooks()->FreeMemory(pBlock);
}
