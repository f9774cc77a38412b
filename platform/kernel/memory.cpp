/*
 * Simulates contiguous physical memory, I/O-space mappings and register access for drivers.
 * MmMapIoSpace reserves host address space that cannot be touched and records which PCI function
 * and BAR decode the physical window. Each READ_REGISTER_* and WRITE_REGISTER_* call then looks up
 * the access in that table through Resolve and forwards it to the device. Contiguous blocks are
 * recorded when allocated, so a free of an unknown pointer can be caught. Both tables also feed
 * the outstanding-resource counts. All of this state sits behind one shared mutex: register
 * accesses and the counts take it shared, and allocation, free, map and unmap take it exclusively.
 */
#include "platform/kernel/memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/fault_injection.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/lock_order.h"
#include "sim/machine.h"

namespace {

// bar is -1 and bar_offset is 0 when no function decoded the physical address at map time.
struct IoMapping {
  std::size_t size;
  sim::PhysAddr physical;
  std::shared_ptr<sim::PciFunction> function;  // null: nothing decodes the window
  int bar;
  std::uint64_t bar_offset;
};

struct MemoryState {
  std::shared_mutex mutex;
  std::map<std::uintptr_t, IoMapping> io;             // by virtual address
  std::map<std::uintptr_t, std::size_t> contiguous;   // by virtual address
};

MemoryState& state() {
  static MemoryState instance;
  return instance;
}

struct Target {
  sim::PciFunction* function;
  int bar;
  std::uint64_t offset;
};

// Finds the device register behind a mapped address; a pointer outside every mapping is a
// driver bug.
Target Resolve(volatile void* address, std::size_t width) {
  auto key = reinterpret_cast<std::uintptr_t>(address);
  std::shared_lock<std::shared_mutex> lock(state().mutex);
  // upper_bound then stepping back finds the mapping with the largest start at or below the
  // address. Example: for a mapping at 0x1000 of size 0x100, a 4-byte access at 0x10FC is inside
  // (0x1100 <= 0x1100), but one at 0x10FE is not (0x1102 > 0x1100).
  auto it = state().io.upper_bound(key);
  if (it != state().io.begin()) {
    --it;
    if (key >= it->first && key + width <= it->first + it->second.size) {
      return Target{it->second.function.get(), it->second.bar, it->second.bar_offset + (key - it->first)};
    }
  }
  char detail[96];
  std::snprintf(detail, sizeof detail, "register access at %p, outside every I/O mapping", const_cast<void*>(address));
  ksim::VerifierBugCheck("INVALID_IO_SPACE_ACCESS", detail);
}

// An undecoded window or a function that is no longer present does not answer: reads return all
// ones and writes are dropped.
bool Answers(const Target& target) { return target.function != nullptr && target.function->present(); }

}  // namespace

void KeMemoryBarrier() {
  // A sequentially consistent read-modify-write orders like a fence and is understood by the
  // thread sanitizer, which does not model standalone fences.
  static std::atomic<int> barrier{0};
  barrier.fetch_add(0, std::memory_order_seq_cst);
}

PVOID MmAllocateContiguousMemorySpecifyCache(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS LowestAcceptableAddress,
                                             PHYSICAL_ADDRESS HighestAcceptableAddress,
                                             PHYSICAL_ADDRESS BoundaryAddressMultiple, MEMORY_CACHING_TYPE) {
  // Allocation is allowed at DISPATCH_LEVEL, but freeing requires a level below it.
  if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
    ksim::VerifierBugCheck("IRQL_NOT_LESS_OR_EQUAL", "MmAllocateContiguousMemory above DISPATCH_LEVEL");
  }
  if (ksim::ShouldFail("MmAllocateContiguousMemorySpecifyCache")) return nullptr;
  auto block = sim::Machine::Current().memory().Allocate(
      NumberOfBytes, static_cast<sim::PhysAddr>(LowestAcceptableAddress.QuadPart),
      static_cast<sim::PhysAddr>(HighestAcceptableAddress.QuadPart),
      static_cast<sim::PhysAddr>(BoundaryAddressMultiple.QuadPart));
  if (!block) return nullptr;
  std::unique_lock<std::shared_mutex> lock(state().mutex);
  // The size is kept so that the free can pass the exact range to ForgetRange.
  state().contiguous.emplace(reinterpret_cast<std::uintptr_t>(block->host), NumberOfBytes);
  return block->host;
}

PVOID MmAllocateContiguousMemory(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS HighestAcceptableAddress) {
  // The lowest address and the boundary are passed as zero, and the cache type as MmCached.
  PHYSICAL_ADDRESS zero{};
  return MmAllocateContiguousMemorySpecifyCache(NumberOfBytes, zero, HighestAcceptableAddress, zero, MmCached);
}

// The size and cache type are ignored; the size recorded at allocation is used instead.
void MmFreeContiguousMemorySpecifyCache(PVOID BaseAddress, SIZE_T, MEMORY_CACHING_TYPE) {
  MmFreeContiguousMemory(BaseAddress);
}

void MmFreeContiguousMemory(PVOID BaseAddress) {
  ksim::RequireBelowDispatch("MmFreeContiguousMemory");
  std::size_t size = 0;
  {
    std::unique_lock<std::shared_mutex> lock(state().mutex);
    auto it = state().contiguous.find(reinterpret_cast<std::uintptr_t>(BaseAddress));
    if (it == state().contiguous.end()) {
      ksim::VerifierBugCheck("BAD_CONTIGUOUS_FREE", "MmFreeContiguousMemory of memory it did not allocate");
    }
    size = it->second;
    state().contiguous.erase(it);
  }
  // This runs after the state lock is released. Locks that lived inside the freed block lose their
  // ordering history before the memory goes back to the machine.
  ksim::lock_order::ForgetRange(BaseAddress, size);
  sim::Machine::Current().memory().Free(BaseAddress);
}

PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID BaseAddress) {
  PHYSICAL_ADDRESS result{};
  // An address the machine's memory does not know yields a physical address of 0.
  if (auto physical = sim::Machine::Current().memory().PhysicalOf(BaseAddress)) {
    result.QuadPart = static_cast<LONGLONG>(*physical);
  }
  return result;
}

PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE) {
  ksim::RequireBelowDispatch("MmMapIoSpace");
  // A zero-byte request returns null without reserving anything.
  if (NumberOfBytes == 0 || ksim::ShouldFail("MmMapIoSpace")) return nullptr;
  // Reserve address space that faults on any direct touch: registers are reached only through
  // READ_REGISTER_* and WRITE_REGISTER_*.
  void* va = mmap(nullptr, NumberOfBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (va == MAP_FAILED) return nullptr;
  auto physical = static_cast<sim::PhysAddr>(PhysicalAddress.QuadPart);
  IoMapping mapping{NumberOfBytes, physical, nullptr, -1, 0};
  // The decode happens once, when the window is mapped; a BAR that moves later still resolves to
  // the same function, BAR and offset.
  if (auto hit = sim::Machine::Current().pci().Decode(physical)) {
    mapping.function = hit->function;
    mapping.bar = hit->bar;
    mapping.bar_offset = hit->offset;
  }
  std::unique_lock<std::shared_mutex> lock(state().mutex);
  state().io.emplace(reinterpret_cast<std::uintptr_t>(va), std::move(mapping));
  return va;
}

void MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes) {
  ksim::RequireBelowDispatch("MmUnmapIoSpace");
  std::unique_lock<std::shared_mutex> lock(state().mutex);
  auto it = state().io.find(reinterpret_cast<std::uintptr_t>(BaseAddress));
  // The size must equal the mapped size exactly, so a partial unmap is rejected.
  if (it == state().io.end() || it->second.size != NumberOfBytes) {
    ksim::VerifierBugCheck("BAD_IO_UNMAP", "MmUnmapIoSpace of a range that MmMapIoSpace did not return");
  }
  munmap(BaseAddress, it->second.size);
  state().io.erase(it);
}

ULONG READ_REGISTER_ULONG(volatile ULONG* Register) {
  Target t = Resolve(Register, 4);
  return Answers(t) ? t.function->MmioRead32(t.bar, t.offset) : 0xFFFFFFFFu;
}

void WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value) {
  Target t = Resolve(Register, 4);
  if (Answers(t)) t.function->MmioWrite32(t.bar, t.offset, Value);
}

USHORT READ_REGISTER_USHORT(volatile USHORT* Register) {
  Target t = Resolve(Register, 2);
  if (!Answers(t)) return 0xFFFF;
  // The 16-bit value is built from two byte reads, low byte first. Example: bytes 0x34 at offset
  // and 0x12 at offset + 1 read as 0x1234.
  return static_cast<USHORT>(t.function->MmioRead8(t.bar, t.offset) | (t.function->MmioRead8(t.bar, t.offset + 1) << 8));
}

void WRITE_REGISTER_USHORT(volatile USHORT* Register, USHORT Value) {
  Target t = Resolve(Register, 2);
  if (!Answers(t)) return;
  // The value is stored as two bytes, low byte at the lower offset, matching READ_REGISTER_USHORT.
  t.function->MmioWrite8(t.bar, t.offset, static_cast<UCHAR>(Value));
  t.function->MmioWrite8(t.bar, t.offset + 1, static_cast<UCHAR>(Value >> 8));
}

UCHAR READ_REGISTER_UCHAR(volatile UCHAR* Register) {
  Target t = Resolve(Register, 1);
  return Answers(t) ? t.function->MmioRead8(t.bar, t.offset) : 0xFF;
}

void WRITE_REGISTER_UCHAR(volatile UCHAR* Register, UCHAR Value) {
  Target t = Resolve(Register, 1);
  if (Answers(t)) t.function->MmioWrite8(t.bar, t.offset, Value);
}

namespace ksim {

std::size_t OutstandingContiguousBlocks() {
  std::shared_lock<std::shared_mutex> lock(state().mutex);
  return state().contiguous.size();
}

std::size_t OutstandingIoMappings() {
  std::shared_lock<std::shared_mutex> lock(state().mutex);
  return state().io.size();
}

}  // namespace ksim
