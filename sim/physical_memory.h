// The machine's physical address space: host memory blocks placed at physical addresses, and
// bus-master DMA that reaches memory only through those addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sim {

using PhysAddr = std::uint64_t;

class PhysicalMemory {
 public:
  struct Block {
    PhysAddr physical = 0;
    std::size_t size = 0;
    void* host = nullptr;
  };
  // Called for every DMA access outside allocated memory; the default aborts loudly, as the
  // verifier's DMA checks would.
  using ViolationHandler = std::function<void(const std::string& message)>;

  static constexpr PhysAddr kPageSize = 0x1000;
  static constexpr PhysAddr kFirstAddress = 0x0010'0000;
  static constexpr PhysAddr kLastAddress = 0x3'FFFF'FFFF;  // 16 GB of address space

  PhysicalMemory();
  ~PhysicalMemory();
  PhysicalMemory(const PhysicalMemory&) = delete;
  PhysicalMemory& operator=(const PhysicalMemory&) = delete;

  // A contiguous block inside [lowest, highest] that does not cross a multiple of boundary
  // (0: no boundary). Empty when the constraints cannot be met.
  std::optional<Block> Allocate(std::size_t size, PhysAddr lowest, PhysAddr highest, PhysAddr boundary);
  bool Free(void* host);

  std::optional<PhysAddr> PhysicalOf(const void* host) const;
  std::size_t OutstandingBlocks() const;

  // Device side.
  bool DmaWrite(PhysAddr address, const void* data, std::size_t length);
  bool DmaRead(PhysAddr address, void* data, std::size_t length);
  // Fill a region (a device clearing memory).
  bool DmaFill(PhysAddr address, std::uint8_t value, std::size_t length);

  void SetViolationHandler(ViolationHandler handler);
  std::size_t violations() const;

 private:
  struct Range {
    std::size_t size;
    void* host;
  };
  // Finds the allocated block holding [address, address+length); nullptr with a report otherwise.
  std::uint8_t* Resolve(PhysAddr address, std::size_t length, const char* what);
  std::optional<PhysAddr> FindPlace(std::size_t size, PhysAddr lowest, PhysAddr highest, PhysAddr boundary) const;

  mutable std::mutex mutex_;
  std::map<PhysAddr, Range> blocks_;            // by physical address
  std::map<std::uintptr_t, PhysAddr> by_host_;  // host address -> physical address
  std::map<PhysAddr, std::size_t> freed_;       // recently freed, to name the fault precisely
  PhysAddr cursor_ = kFirstAddress;
  ViolationHandler violation_handler_;
  std::size_t violations_ = 0;
};

}  // namespace sim
