// The memory hooks through which the primitives allocate. The driver core installs its own table
// at DriverEntry; until it does, the hooks take non-paged cache-aligned pool with the tag "Wdm ".
#pragma once

#include "platform/kernel/wdm.h"

struct MEMORY_HOOKS {
  // Null on failure.
  PVOID (*AllocateMemory)(SIZE_T nBytes);
  // nCount x nElementSize bytes, zero-filled; null on failure or when the product overflows.
  PVOID (*AllocateZeroedMemory)(SIZE_T nCount, SIZE_T nElementSize);
  // A new block of nBytes holding the old block's contents (as far as both reach); the old block is
  // freed. Null on failure, and the old block stays valid.
  PVOID (*ReallocateMemory)(PVOID pBlock, SIZE_T nBytes);
  // A null block is ignored.
  void (*FreeMemory)(PVOID pBlock);
};

// Makes pHooks (which must outlive its use) the table the primitives call; null restores the pool
// hooks. A table with a missing hook is refused (FALSE) and the current table stays.
BOOLEAN InstallMemoryHooks(const MEMORY_HOOKS* pHooks);

const MEMORY_HOOKS* GetMemoryHooks();

// The pool hooks, which the core may install as they are. Each block keeps its size in a
// cache-line header in front of it, so reallocation never reads past the old block.
extern const MEMORY_HOOKS g_PoolMemoryHooks;
