// Memory descriptor lists: describe a buffer, lock its pages, give it a system-space address.
//
// Locking a range inside a section view (zw_section.h) ties the list to the section's memory; the
// system address is then a second mapping of the same memory, so it aliases the view exactly as
// the same physical pages would, and it stays valid when the view is unmapped. Kernel-mode memory
// outside any view is locked where it is, and its system address is the address itself.
//
// Misuse that Driver Verifier stops the machine for is a bug check here too: unlocking pages that
// are not locked, locking twice, freeing a list whose pages are still locked or mapped, mapping
// pages that are not locked or are mapped already, unmapping another address than the mapping, and
// any call with a list that IoAllocateMdl did not return (or that was freed).
//
// Windows raises an exception when MmProbeAndLockPages meets a range it cannot lock; there are no
// structured exceptions here, so the probe leaves the list unlocked and records the exception's
// code for ksim::LastProbeAndLockStatus(). A driver written for both checks it, or the
// MDL_PAGES_LOCKED flag, where Windows code has its __except block.
#pragma once

#include <cstddef>
#include <string>

#include "platform/kernel/nt_status.h"
#include "platform/kernel/nt_types.h"
#include "platform/kernel/mm_types.h"

struct EPROCESS;
using PEPROCESS = EPROCESS*;
struct IRP;
using PIRP = IRP*;

struct MDL {
  MDL* Next;
  CSHORT Size;  // of the list with its page array, in bytes
  CSHORT MdlFlags;
  PEPROCESS Process;
  PVOID MappedSystemVa;
  PVOID StartVa;  // the first page
  ULONG ByteCount;
  ULONG ByteOffset;  // of the buffer in its first page
  // Followed by one PFN_NUMBER for each page the buffer spans.
};
using PMDL = MDL*;

static_assert(sizeof(MDL) == 48);
static_assert(offsetof(MDL, Size) == 8);
static_assert(offsetof(MDL, MdlFlags) == 10);
static_assert(offsetof(MDL, Process) == 16);
static_assert(offsetof(MDL, MappedSystemVa) == 24);
static_assert(offsetof(MDL, StartVa) == 32);
static_assert(offsetof(MDL, ByteCount) == 40);
static_assert(offsetof(MDL, ByteOffset) == 44);

constexpr CSHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
constexpr CSHORT MDL_PAGES_LOCKED = 0x0002;
constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;
constexpr CSHORT MDL_ALLOCATED_FIXED_SIZE = 0x0008;
constexpr CSHORT MDL_PARTIAL = 0x0010;
constexpr CSHORT MDL_PARTIAL_HAS_BEEN_MAPPED = 0x0020;
constexpr CSHORT MDL_IO_PAGE_READ = 0x0040;
constexpr CSHORT MDL_WRITE_OPERATION = 0x0080;

#ifndef PAGE_ALIGN
#define PAGE_ALIGN(Va) ((PVOID)((ULONG_PTR)(Va) & ~(ULONG_PTR)(PAGE_SIZE - 1)))
#define BYTE_OFFSET(Va) ((ULONG)((LONG_PTR)(Va) & (PAGE_SIZE - 1)))
#define ADDRESS_AND_SIZE_TO_SPAN_PAGES(Va, Size) \
  ((ULONG)((((ULONG_PTR)(Va) & (PAGE_SIZE - 1)) + (Size) + (PAGE_SIZE - 1)) >> PAGE_SHIFT))
#endif

#define MmGetMdlVirtualAddress(Mdl) ((PVOID)((PCHAR)((Mdl)->StartVa) + (Mdl)->ByteOffset))
#define MmGetMdlByteCount(Mdl) ((Mdl)->ByteCount)
#define MmGetMdlByteOffset(Mdl) ((Mdl)->ByteOffset)
#define MmGetMdlPfnArray(Mdl) ((PPFN_NUMBER)((Mdl) + 1))

// A list for Length bytes at VirtualAddress, or null: for Length 0, for a buffer whose page array
// would not fit the list's 16-bit Size (about 32 MiB), or when memory runs out. SecondaryBuffer and
// ChargeQuota change nothing; Irp must be null.
PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota, PIRP Irp);
void IoFreeMdl(PMDL Mdl);

void MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation);
// Also removes a system-space mapping that is still there, as Windows does.
void MmUnlockPages(PMDL MemoryDescriptorList);

// System space (KernelMode) only. Null on failure, or a bug check when BugCheckOnFailure is set.
PVOID MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                   MEMORY_CACHING_TYPE CacheType, PVOID RequestedAddress, ULONG BugCheckOnFailure,
                                   ULONG Priority);
void MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList);

inline PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG Priority) {
  if ((Mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL)) != 0) return Mdl->MappedSystemVa;
  return MmMapLockedPagesSpecifyCache(Mdl, KernelMode, MmCached, nullptr, FALSE, Priority);
}

namespace ksim {

// The outcome of this thread's last MmProbeAndLockPages: STATUS_SUCCESS, or the code Windows would
// raise: STATUS_ACCESS_VIOLATION for a range outside the process's views (user mode) or a write to
// a read-only view, STATUS_INSUFFICIENT_RESOURCES when a test made the call fail.
NTSTATUS LastProbeAndLockStatus();

// Lists not yet freed, and a line for each (empty when none).
std::size_t OutstandingMdlCount();
std::string OutstandingMdlReport();

}  // namespace ksim
