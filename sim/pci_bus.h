// A PCI bus: functions with configuration space, memory BARs and an interrupt line.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/interrupt_line.h"
#include "sim/physical_memory.h"

namespace sim {

class PciFunction {
 public:
  explicit PciFunction(std::string name);
  virtual ~PciFunction();

  const std::string& name() const { return name_; }

  // Configuration space (256 bytes). The model fills identity and BAR sizes.
  virtual std::uint32_t ConfigRead32(std::uint32_t offset);
  virtual void ConfigWrite32(std::uint32_t offset, std::uint32_t value);
  void SetConfig32(std::uint32_t offset, std::uint32_t value);
  void SetConfig8(std::uint32_t offset, std::uint8_t value);

  // Memory BARs: sizes (0: absent), up to 6.
  virtual std::vector<std::uint64_t> BarSizes() const = 0;
  virtual std::uint32_t MmioRead32(int bar, std::uint64_t offset) = 0;
  virtual void MmioWrite32(int bar, std::uint64_t offset, std::uint32_t value) = 0;
  virtual std::uint8_t MmioRead8(int bar, std::uint64_t offset);
  virtual void MmioWrite8(int bar, std::uint64_t offset, std::uint8_t value);

  InterruptLine& interrupt_line() { return line_; }

  // False after a surprise removal: the function no longer answers on the bus.
  bool present() const { return present_.load(std::memory_order_acquire); }
  void set_present(bool present) { present_.store(present, std::memory_order_release); }

 private:
  std::atomic<bool> present_{true};
  std::string name_;
  std::array<std::uint8_t, 256> config_{};
  InterruptLine line_;
};

struct PciSlot {
  PciFunction* function = nullptr;
  std::uint32_t bus = 0;
  std::uint32_t device = 0;
  std::vector<std::pair<PhysAddr, std::uint64_t>> bars;  // physical base and size
  std::uint32_t interrupt_vector = 0;
  std::uint32_t interrupt_level = 0;
  bool present = true;
};

class PciBus {
 public:
  // Where the bus places memory windows.
  static constexpr PhysAddr kMmioBase = 0xE000'0000;

  PciBus() = default;
  PciBus(const PciBus&) = delete;
  PciBus& operator=(const PciBus&) = delete;

  // Plugs a function into the next slot of the given bus; assigns its BARs and interrupt.
  PciSlot& Plug(std::shared_ptr<PciFunction> function, std::uint32_t bus_number = 1);
  // Surprise removal: the function stops answering (reads all ones, writes dropped).
  void Unplug(PciFunction& function);
  // A card put back into the slot another one was pulled from: the fresh function takes over the
  // slot's windows and interrupt, and the bus lets go of the removed one.
  PciSlot Replug(PciFunction& removed, std::shared_ptr<PciFunction> fresh);

  std::vector<PciSlot> slots() const;

  struct BarHit {
    std::shared_ptr<PciFunction> function;
    int bar = -1;
    std::uint64_t offset = 0;
  };
  // The function and BAR that decode a physical address, or none.
  std::optional<BarHit> Decode(PhysAddr address) const;

 private:
  mutable std::mutex mutex_;
  std::vector<PciSlot> slots_;
  std::vector<std::shared_ptr<PciFunction>> owned_;
  PhysAddr next_window_ = kMmioBase;
  std::uint32_t next_vector_ = 0x50;
};

}  // namespace sim
