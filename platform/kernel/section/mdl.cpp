/*
 * Simulates the kernel's memory descriptor list calls: allocating and freeing lists, locking their
 * pages, and mapping them into system space. Every live list has a Record in one global table
 * guarded by a mutex. The Record holds what the MDL itself does not: the section memory a locked
 * range belongs to and the extra mapping used as its system address. Lists must go through
 * allocate, probe and lock, optionally map and unmap, unlock, then free. Each call checks the
 * list's flags and bug checks when that order is broken or the list is not in the table.
 * MmProbeAndLockPages returns nothing, so it reports its outcome through a thread-local status.
 */
#include "platform/kernel/section/mdl.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <unordered_map>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/process/process_context.h"
#include "platform/kernel/fault_injection.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/section/shared_memory.h"
#include "platform/kernel/section/view_table.h"
#include "platform/kernel/section/zw_section.h"

namespace {

// The page array must fit the list's 16-bit Size.
constexpr std::size_t kMaxPages = (0xFFFF - sizeof(MDL)) / sizeof(PFN_NUMBER);

// Set at allocation, `pages` is the length of the list's page array and never changes.
struct Record {
  std::size_t pages = 0;
  // While the pages are locked: the section memory they belong to (null for kernel memory locked
  // where it is) and the offset of the first page in it.
  std::shared_ptr<ksim::shm::SharedMemory> memory;
  // The offset of the page-aligned start within `memory`, so the page array and the system mapping
  // both begin at whole pages.
  std::size_t memory_offset = 0;
  // The second mapping of that memory that serves as the system-space address.
  void* mapping = nullptr;
  std::size_t mapping_length = 0;
};

struct MdlTable {
  // Held across every lookup and every change of a record or of a list's flags.
  std::mutex mutex;
  std::unordered_map<const MDL*, Record> records;
};

MdlTable& table() {
  static MdlTable* instance = new MdlTable;  // never destroyed: lists may be freed during exit
  return *instance;
}

// Read by LastProbeAndLockStatus; the next probe on the same thread overwrites it.
thread_local NTSTATUS t_probe_status = STATUS_SUCCESS;

PEPROCESS CurrentProcess() { return PsGetCurrentProcess(); }

// Puts the call name and the list's address in front of the problem, cut to fit 256 bytes, before
// bug checking.
[[noreturn]] void MdlBugCheck(const char* rule, const char* call, const MDL* mdl, const char* problem) {
  char detail[256];
  std::snprintf(detail, sizeof detail, "%s(MDL %p): %s", call, static_cast<const void*>(mdl), problem);
  ksim::VerifierBugCheck(rule, detail);
}

// DISPATCH_LEVEL itself passes; user-memory probes use the stricter RequireBelowDispatch instead.
void RequireAtMostDispatch(const char* call) {
  if (KeGetCurrentIrql() <= DISPATCH_LEVEL) return;
  char detail[128];
  std::snprintf(detail, sizeof detail, "%s at IRQL %u (must be at most DISPATCH_LEVEL)", call, KeGetCurrentIrql());
  ksim::VerifierBugCheck("IRQL_NOT_LESS_OR_EQUAL", detail);
}

// With the table locked: the list's record, or a bug check for a list that is not one of ours.
Record& RecordOf(MdlTable& t, const MDL* mdl, const char* call) {
  // The caller must hold t.mutex; the reference is good only while the lock is held and the record
  // is not erased.
  auto it = t.records.find(mdl);
  if (it == t.records.end()) {
    MdlBugCheck("INVALID_MDL", call, mdl, "not a list from IoAllocateMdl, or freed already");
  }
  return it->second;
}

// Kernel memory has no second mapping, so only the address and flag are cleared. Clearing both
// lets the list be mapped again.
void RemoveSystemMapping(MDL* mdl, Record& record) {
  if (record.mapping != nullptr) ksim::shm::Unmap(record.mapping, record.mapping_length);
  record.mapping = nullptr;
  record.mapping_length = 0;
  mdl->MappedSystemVa = nullptr;
  mdl->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
}

// Kernel memory is numbered by address: with PAGE_SHIFT 12, a start of 0x7000 gives pages 7 and 8.
// Section memory uses its Identity: identity 2, memory_offset 0x3000 and page 1 give (2 << 28) + 3
// + 1.
PFN_NUMBER PageNumber(const Record& record, std::uintptr_t start, std::size_t page) {
  if (!record.memory) return (start >> PAGE_SHIFT) + page;
  // The same memory gives the same numbers through any mapping of it, like physical pages.
  return (record.memory->Identity() << 28) + record.memory_offset / PAGE_SIZE + page;
}

}  // namespace

PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN /*SecondaryBuffer*/, BOOLEAN /*ChargeQuota*/,
                   PIRP Irp) {
  RequireAtMostDispatch("IoAllocateMdl");
  if (Irp != nullptr) {
    ksim::VerifierBugCheck("UNSUPPORTED_BY_THIS_LAYER", "IoAllocateMdl with an IRP: lists are not chained to IRPs");
  }
  // Partial pages count: an address ending in 0xFF0 with Length 0x20 crosses into the next page,
  // so the span is 2.
  const std::size_t pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(VirtualAddress, static_cast<std::size_t>(Length));
  if (Length == 0 || pages > kMaxPages) return nullptr;
  if (ksim::ShouldFail("IoAllocateMdl")) return nullptr;

  const std::size_t bytes = sizeof(MDL) + pages * sizeof(PFN_NUMBER);
  void* storage = ::operator new(bytes, std::nothrow);
  if (storage == nullptr) return nullptr;
  // Built by placement new over storage sized for the header plus the page array; IoFreeMdl
  // destroys it and releases the storage to match.
  auto* mdl = new (storage) MDL{};
  // kMaxPages keeps this size within the 16-bit field.
  mdl->Size = static_cast<CSHORT>(bytes);
  mdl->StartVa = PAGE_ALIGN(VirtualAddress);
  mdl->ByteOffset = BYTE_OFFSET(VirtualAddress);
  mdl->ByteCount = Length;
  for (std::size_t i = 0; i < pages; ++i) MmGetMdlPfnArray(mdl)[i] = 0;

  MdlTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.records[mdl].pages = pages;
  return mdl;
}

void IoFreeMdl(PMDL Mdl) {
  RequireAtMostDispatch("IoFreeMdl");
  MdlTable& t = table();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    // Called only for its check, which bug checks on an unknown or already freed list.
    RecordOf(t, Mdl, "IoFreeMdl");
    if ((Mdl->MdlFlags & MDL_PAGES_LOCKED) != 0) {
      MdlBugCheck("MDL_FREED_WITH_LOCKED_PAGES", "IoFreeMdl", Mdl, "its pages are still locked");
    }
    if ((Mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0) {
      MdlBugCheck("MDL_FREED_WHILE_MAPPED", "IoFreeMdl", Mdl, "it is still mapped to system space");
    }
    // Erased under the lock before the storage is released, so no other thread's lookup can reach
    // a freed list.
    t.records.erase(Mdl);
  }
  Mdl->~MDL();
  ::operator delete(static_cast<void*>(Mdl));
}

void MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation) {
  MDL* mdl = MemoryDescriptorList;
  // User memory needs an IRQL below DISPATCH_LEVEL; kernel memory may be locked at DISPATCH_LEVEL.
  if (AccessMode == UserMode) {
    ksim::RequireBelowDispatch("MmProbeAndLockPages of user memory");
  } else {
    RequireAtMostDispatch("MmProbeAndLockPages");
  }
  MdlTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  Record& record = RecordOf(t, mdl, "MmProbeAndLockPages");
  if ((mdl->MdlFlags & MDL_PAGES_LOCKED) != 0) {
    MdlBugCheck("MDL_ALREADY_LOCKED", "MmProbeAndLockPages", mdl, "its pages are locked already");
  }
  if (Operation != IoReadAccess && Operation != IoWriteAccess && Operation != IoModifyAccess) {
    MdlBugCheck("INVALID_LOCK_OPERATION", "MmProbeAndLockPages", mdl, "the operation is none of read, write, modify");
  }
  // An injected failure leaves the list unlocked and reports STATUS_INSUFFICIENT_RESOURCES.
  if (ksim::ShouldFail("MmProbeAndLockPages")) {
    t_probe_status = STATUS_INSUFFICIENT_RESOURCES;
    return;
  }

  const auto start = reinterpret_cast<std::uintptr_t>(mdl->StartVa);
  // Looks in the current process for a section view that covers the exact bytes the list
  // describes.
  const auto view = ksim::section::ViewTable::ForProcess(NtCurrentProcess())
                        ->Find(start + mdl->ByteOffset, mdl->ByteCount);
  const bool writes = Operation != IoReadAccess;
  if (view) {
    // Write or modify access to a read-only view fails, and the list stays unlocked.
    if (writes && !view->writable) {
      t_probe_status = STATUS_ACCESS_VIOLATION;
      return;
    }
    record.memory = view->memory;
    // For example, a view based at 0x40000 that maps its memory from offset 0x10000, with start
    // 0x42000, gives 0x12000.
    record.memory_offset = view->offset + (start - view->base);
    mdl->Process = CurrentProcess();
  } else if (AccessMode == UserMode) {
    t_probe_status = STATUS_ACCESS_VIOLATION;  // user memory here is only ever a section view
    return;
  }
  for (std::size_t page = 0; page < record.pages; ++page) {
    MmGetMdlPfnArray(mdl)[page] = PageNumber(record, start, page);
  }
  // Both write and modify change the pages, so both set MDL_WRITE_OPERATION.
  mdl->MdlFlags |= MDL_PAGES_LOCKED | (writes ? MDL_WRITE_OPERATION : 0);
  t_probe_status = STATUS_SUCCESS;
}

void MmUnlockPages(PMDL MemoryDescriptorList) {
  MDL* mdl = MemoryDescriptorList;
  RequireAtMostDispatch("MmUnlockPages");
  MdlTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  Record& record = RecordOf(t, mdl, "MmUnlockPages");
  if ((mdl->MdlFlags & MDL_PAGES_LOCKED) == 0) {
    MdlBugCheck("MDL_NOT_LOCKED", "MmUnlockPages", mdl, "its pages are not locked");
  }
  // The mapping is removed first, because it is a mapping of the memory that is released below.
  if ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0) RemoveSystemMapping(mdl, record);
  mdl->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_WRITE_OPERATION);
  mdl->Process = nullptr;
  record.memory.reset();
  record.memory_offset = 0;
}

PVOID MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                   MEMORY_CACHING_TYPE CacheType, PVOID RequestedAddress, ULONG BugCheckOnFailure,
                                   ULONG /*Priority*/) {
  MDL* mdl = MemoryDescriptorList;
  RequireAtMostDispatch("MmMapLockedPagesSpecifyCache");
  MdlTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  Record& record = RecordOf(t, mdl, "MmMapLockedPagesSpecifyCache");
  const char* call = "MmMapLockedPagesSpecifyCache";
  if (AccessMode != KernelMode) {
    MdlBugCheck("UNSUPPORTED_BY_THIS_LAYER", call, mdl, "only system-space (KernelMode) mappings are offered");
  }
  // A list over nonpaged pool may be mapped without being locked; having no memory in its record,
  // it maps to its own address.
  if ((mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL)) == 0) {
    MdlBugCheck("MDL_NOT_LOCKED", call, mdl, "its pages are not locked");
  }
  if ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0) {
    MdlBugCheck("MDL_ALREADY_MAPPED", call, mdl, "it is mapped to system space already");
  }
  if (RequestedAddress != nullptr) {
    MdlBugCheck("INVALID_MDL_MAPPING", call, mdl, "a system-space mapping takes no requested address");
  }
  if (CacheType < MmNonCached || CacheType >= MmMaximumCacheType) {
    MdlBugCheck("INVALID_CACHING_TYPE", call, mdl, "the caching type is out of range");
  }

  void* base = nullptr;
  if (!ksim::ShouldFail("MmMapLockedPagesSpecifyCache")) {
    if (record.memory) {
      int error = 0;
      // The mapping covers whole pages from the page that holds the start; ByteOffset is added
      // afterwards.
      record.mapping_length = record.pages * PAGE_SIZE;
      record.mapping = record.memory->Map(record.memory_offset, record.mapping_length, true, nullptr, &error);
      base = record.mapping;
    } else {
      base = mdl->StartVa;  // kernel memory is in system space already
    }
  }
  // Reached after an injected failure or a failed Map. The list gains no flag, so it counts as
  // unmapped.
  if (base == nullptr) {
    record.mapping_length = 0;
    if (BugCheckOnFailure) MdlBugCheck("NO_MORE_SYSTEM_PTES", call, mdl, "no system-space mapping could be made");
    return nullptr;
  }
  // For example, a mapping at 0x9000 with ByteOffset 0x10 gives 0x9010.
  mdl->MappedSystemVa = static_cast<char*>(base) + mdl->ByteOffset;
  mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  return mdl->MappedSystemVa;
}

void MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList) {
  MDL* mdl = MemoryDescriptorList;
  RequireAtMostDispatch("MmUnmapLockedPages");
  MdlTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  Record& record = RecordOf(t, mdl, "MmUnmapLockedPages");
  if ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) == 0) {
    MdlBugCheck("MDL_NOT_MAPPED", "MmUnmapLockedPages", mdl, "it is not mapped to system space");
  }
  // Only the exact address that the map call returned is accepted.
  if (BaseAddress != mdl->MappedSystemVa) {
    MdlBugCheck("MDL_NOT_MAPPED", "MmUnmapLockedPages", mdl, "the address is not the list's system address");
  }
  RemoveSystemMapping(mdl, record);
}

namespace ksim {

// Meaningful only right after MmProbeAndLockPages on the calling thread.
NTSTATUS LastProbeAndLockStatus() { return t_probe_status; }

// A nonzero count means lists that were allocated and never freed.
std::size_t OutstandingMdlCount() {
  MdlTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.records.size();
}

// One line per outstanding list, giving its length, its virtual address and whether it is locked
// or mapped, in the table's unordered order.
std::string OutstandingMdlReport() {
  MdlTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::ostringstream out;
  for (const auto& [mdl, record] : t.records) {
    out << "MDL " << static_cast<const void*>(mdl) << " for " << mdl->ByteCount << " bytes at "
        << MmGetMdlVirtualAddress(const_cast<MDL*>(mdl)) << ((mdl->MdlFlags & MDL_PAGES_LOCKED) ? ", locked" : "")
        << ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) ? ", mapped to system space" : "") << "\n";
  }
  return out.str();
}

}  // namespace ksim
