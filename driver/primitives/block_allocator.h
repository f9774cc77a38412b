// The aligned block allocator of the primitives (work buffers and temporary tables).
#pragma once

#include "platform/kernel/wdm.h"

// A 32-byte aligned block of nBytes taken through the AllocateMemory hook; null for a count of 0
// or less, or when the hook fails.
PVOID AllocBuffer(LONG nBytes);

// Returns a block from AllocBuffer to the FreeMemory hook; null is ignored.
void FreeBuffer(PVOID pBuffer);
