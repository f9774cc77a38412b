/*
 * Places each allocation at a physical address and backs it with its own page-aligned host block,
 * indexed by physical base in blocks_ and by host base in by_host_, so kernel code and simulated
 * devices reach the same bytes. Placement is next fit from cursor_, wrapping back once to lowest.
 * Device accesses go through Resolve, which accepts only ranges inside one block and otherwise
 * counts a violation and calls the handler or aborts; freed_ lets the report tell a freed range
 * from one never allocated. One mutex guards all of it.
 */
#include "sim/physical_memory.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/dma_access.h"

namespace sim {

namespace {

PhysAddr AlignUp(PhysAddr value, PhysAddr alignment) { return (value + alignment - 1) / alignment * alignment; }

// Fresh "physical" memory is not zeroed on a real machine; a visible pattern catches reliance on it.
constexpr std::uint8_t kFreshMemoryPattern = 0xA5;
// Beyond this many entries the freed range with the lowest address is dropped, since freed_ is
// ordered by address.
constexpr std::size_t kFreedHistory = 4096;

}  // namespace

PhysicalMemory::PhysicalMemory() = default;

PhysicalMemory::~PhysicalMemory() {
  for (auto& [physical, range] : blocks_) std::free(range.host);
}

std::optional<PhysAddr> PhysicalMemory::FindPlace(std::size_t size, PhysAddr lowest, PhysAddr highest,
                                                  PhysAddr boundary) const {
  if (size == 0) return std::nullopt;
  // A block longer than the boundary would cross it wherever it was placed.
  if (boundary != 0 && size > boundary) return std::nullopt;
  lowest = std::max(lowest, kFirstAddress);
  highest = std::min(highest, kLastAddress);
  if (highest < lowest) return std::nullopt;

  // Next fit from a rotating cursor, so freed addresses are not reused at once (a device that
  // still writes to a freed block is then reported as such instead of corrupting a new owner).
  auto try_from = [&](PhysAddr start, PhysAddr stop) -> std::optional<PhysAddr> {
    PhysAddr candidate = AlignUp(std::max(start, lowest), kPageSize);
    // The second test ends the search when candidate + size - 1 wraps past the top of the 64-bit
    // range.
    while (candidate + size - 1 <= std::min(stop, highest) && candidate + size - 1 >= candidate) {
      // With boundary 0x10000, a 0x2000 block at 0x1F000 would end at 0x20FFF and cross, so the
      // search moves on to 0x20000.
      if (boundary != 0 && candidate / boundary != (candidate + size - 1) / boundary) {
        candidate = AlignUp(candidate + 1, boundary);
        continue;
      }
      auto next = blocks_.lower_bound(candidate);
      if (next != blocks_.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second.size > candidate) {
          // Stored sizes are the requested, unrounded ones, so the end is rounded up to the next
          // page before trying again.
          candidate = AlignUp(prev->first + prev->second.size, kPageSize);
          continue;
        }
      }
      if (next != blocks_.end() && next->first < candidate + size) {
        candidate = AlignUp(next->first + next->second.size, kPageSize);
        continue;
      }
      return candidate;
    }
    return std::nullopt;
  };
  // When the search from the cursor fails, one more pass scans from lowest, which may cover the
  // same range again.
  if (auto place = try_from(cursor_, highest)) return place;
  return try_from(lowest, highest);
}

std::optional<PhysicalMemory::Block> PhysicalMemory::Allocate(std::size_t size, PhysAddr lowest,
                                                              PhysAddr highest, PhysAddr boundary) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto place = FindPlace(size, lowest, highest, boundary);
  if (!place) return std::nullopt;
  // aligned_alloc is given whole pages, but blocks_ keeps the requested size, so DMA into the
  // padding of the last page is still a violation.
  std::size_t rounded = AlignUp(size, kPageSize);
  void* host = std::aligned_alloc(kPageSize, rounded);
  if (host == nullptr) return std::nullopt;
  std::memset(host, kFreshMemoryPattern, rounded);
  blocks_.emplace(*place, Range{size, host});
  by_host_.emplace(reinterpret_cast<std::uintptr_t>(host), *place);
  // The address is live again and must not be reported as freed.
  freed_.erase(*place);
  cursor_ = *place + rounded;
  return Block{*place, size, host};
}

bool PhysicalMemory::Free(void* host) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = by_host_.find(reinterpret_cast<std::uintptr_t>(host));
  // Only a block's exact host base is found; an interior pointer returns false and changes
  // nothing.
  if (it == by_host_.end()) return false;
  PhysAddr physical = it->second;
  auto block = blocks_.find(physical);
  freed_[physical] = block->second.size;
  if (freed_.size() > kFreedHistory) freed_.erase(freed_.begin());
  std::free(block->second.host);
  blocks_.erase(block);
  by_host_.erase(it);
  return true;
}

std::optional<PhysAddr> PhysicalMemory::PhysicalOf(const void* host) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto address = reinterpret_cast<std::uintptr_t>(host);
  // Takes the last host block starting at or below the address, so an interior pointer maps to the
  // block's physical base plus its offset: base + 0x10 of a block at 0x200000 gives 0x200010.
  auto it = by_host_.upper_bound(address);
  if (it == by_host_.begin()) return std::nullopt;
  --it;
  const Range& range = blocks_.at(it->second);
  if (address >= it->first + range.size) return std::nullopt;
  return it->second + (address - it->first);
}

std::size_t PhysicalMemory::OutstandingBlocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_.size();
}

std::uint8_t* PhysicalMemory::Resolve(PhysAddr address, std::size_t length, const char* what) {
  auto it = blocks_.upper_bound(address);
  if (it != blocks_.begin()) {
    --it;
    // The whole access must lie in one block, so a transfer spanning two adjacent allocated blocks
    // is reported too.
    if (address >= it->first && address + length <= it->first + it->second.size) {
      return static_cast<std::uint8_t*>(it->second.host) + (address - it->first);
    }
  }
  bool was_freed = false;
  auto freed = freed_.upper_bound(address);
  if (freed != freed_.begin()) {
    --freed;
    was_freed = address < freed->first + freed->second;
  }
  char message[200];
  std::snprintf(message, sizeof message,
                "DMA VIOLATION: device %s of %zu bytes at physical 0x%" PRIx64 " reaches memory %s", what,
                length, address, was_freed ? "that was freed" : "that nobody allocated");
  ++violations_;
  if (violation_handler_) {
    // The handler runs with mutex_ held, so it must not call back into this object.
    violation_handler_(message);
  } else {
    std::fprintf(stderr, "*** %s\n", message);
    std::abort();
  }
  // After a handler returns, the caller copies nothing and returns false.
  return nullptr;
}

bool PhysicalMemory::DmaWrite(PhysAddr address, const void* data, std::size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint8_t* target = Resolve(address, length, "write");
  if (target == nullptr) return false;
  {
    DeviceAccessScope device_access;
    std::memcpy(target, data, length);
  }
  return true;
}

bool PhysicalMemory::DmaRead(PhysAddr address, void* data, std::size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint8_t* source = Resolve(address, length, "read");
  if (source == nullptr) return false;
  {
    DeviceAccessScope device_access;
    std::memcpy(data, source, length);
  }
  return true;
}

bool PhysicalMemory::DmaFill(PhysAddr address, std::uint8_t value, std::size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint8_t* target = Resolve(address, length, "write");
  if (target == nullptr) return false;
  {
    DeviceAccessScope device_access;
    std::memset(target, value, length);
  }
  return true;
}

void PhysicalMemory::SetViolationHandler(ViolationHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  violation_handler_ = std::move(handler);
}

std::size_t PhysicalMemory::violations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}

}  // namespace sim
