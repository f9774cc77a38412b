// Contiguous memory with physical addresses, I/O-space mapping and register access.
#pragma once

#include "platform/kernel/mm_types.h"
#include "platform/kernel/nt_types.h"


PVOID MmAllocateContiguousMemorySpecifyCache(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS LowestAcceptableAddress,
                                             PHYSICAL_ADDRESS HighestAcceptableAddress,
                                             PHYSICAL_ADDRESS BoundaryAddressMultiple, MEMORY_CACHING_TYPE CacheType);
PVOID MmAllocateContiguousMemory(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS HighestAcceptableAddress);
void MmFreeContiguousMemorySpecifyCache(PVOID BaseAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE CacheType);
void MmFreeContiguousMemory(PVOID BaseAddress);
PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID BaseAddress);

// A non-cached mapping of a device's memory window. Reaching it other than through the register
// access routines faults, as it should.
PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE CacheType);
void MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes);

ULONG READ_REGISTER_ULONG(volatile ULONG* Register);
void WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value);
USHORT READ_REGISTER_USHORT(volatile USHORT* Register);
void WRITE_REGISTER_USHORT(volatile USHORT* Register, USHORT Value);
UCHAR READ_REGISTER_UCHAR(volatile UCHAR* Register);
void WRITE_REGISTER_UCHAR(volatile UCHAR* Register, UCHAR Value);

namespace ksim {
std::size_t OutstandingContiguousBlocks();
std::size_t OutstandingIoMappings();
}  // namespace ksim

// A full memory barrier, as the driver issues after every register store.
void KeMemoryBarrier();

// Single aligned loads and stores that publish a value between threads without a lock.
inline ULONG ReadULongAcquire(const volatile ULONG* Source) {
  return __atomic_load_n(const_cast<const ULONG*>(Source), __ATOMIC_ACQUIRE);
}
inline void WriteULongRelease(volatile ULONG* Destination, ULONG Value) {
  __atomic_store_n(const_cast<ULONG*>(Destination), Value, __ATOMIC_RELEASE);
}
inline BOOLEAN ReadBooleanAcquire(const volatile BOOLEAN* Source) {
  return __atomic_load_n(const_cast<const BOOLEAN*>(Source), __ATOMIC_ACQUIRE);
}
inline void WriteBooleanRelease(volatile BOOLEAN* Destination, BOOLEAN Value) {
  __atomic_store_n(const_cast<BOOLEAN*>(Destination), Value, __ATOMIC_RELEASE);
}
