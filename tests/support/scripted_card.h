// A PCI function whose registers a test scripts: plain stored words, write-1-to-clear interrupt
// status (0x18000) and completion bits (0x18008), and a level line that follows status AND enable.
// Every write is recorded, so a test can hold the driver's acknowledgement sequence.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/pci_bus.h"

namespace testing_support {

class ScriptedCard final : public sim::PciFunction {
 public:
  ScriptedCard() : PciFunction("scripted card") { SetConfig32(0, 0x58641797); }

  std::vector<std::uint64_t> BarSizes() const override { return {0x100000}; }

  std::uint32_t MmioRead32(int, std::uint64_t offset) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = registers_.find(static_cast<std::uint32_t>(offset));
    return it == registers_.end() ? 0 : it->second;
  }

  void MmioWrite32(int, std::uint64_t offset, std::uint32_t value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto reg = static_cast<std::uint32_t>(offset);
    writes_.emplace_back(reg, value);
    if (reg == kStatus || reg == kCompletion) {
      registers_[reg] &= ~value;
    } else {
      registers_[reg] = value;
    }
    UpdateLineLocked();
  }

  // Sets a register as the chip would (no write record); status changes move the line.
  void Set(std::uint32_t offset, std::uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    registers_[offset] = value;
    UpdateLineLocked();
  }
  std::uint32_t Get(std::uint32_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    return registers_[offset];
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> TakeWrites() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(writes_, {});
  }

 private:
  static constexpr std::uint32_t kStatus = 0x18000;
  static constexpr std::uint32_t kEnable = 0x18004;
  static constexpr std::uint32_t kCompletion = 0x18008;

  void UpdateLineLocked() { interrupt_line().SetLevel((registers_[kStatus] & registers_[kEnable]) != 0); }

  std::mutex mutex_;
  std::map<std::uint32_t, std::uint32_t> registers_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> writes_;
};

}  // namespace testing_support
