// A small PCI function for kernel tests: a status register that raises the interrupt line while
// any enabled bit is set, and a DMA engine that writes a word to a programmed physical address.
#pragma once

#include <atomic>
#include <cstdint>

#include "sim/machine.h"

namespace testing_support {

class TestDevice : public sim::PciFunction {
 public:
  static constexpr std::uint32_t kStatus = 0x00;  // write 1 to clear
  static constexpr std::uint32_t kEnable = 0x04;
  static constexpr std::uint32_t kDmaAddress = 0x08;
  static constexpr std::uint32_t kDmaGo = 0x0C;  // writes the value to the address, sets status bit 1
  static constexpr std::uint32_t kScratch = 0x10;

  TestDevice() : sim::PciFunction("test device") { SetConfig32(0, 0xABCD1234); }

  std::vector<std::uint64_t> BarSizes() const override { return {0x1000}; }

  std::uint32_t MmioRead32(int, std::uint64_t offset) override {
    switch (offset) {
      case kStatus: return status_.load();
      case kEnable: return enable_.load();
      case kScratch: return scratch_.load();
      default: return 0;
    }
  }

  void MmioWrite32(int, std::uint64_t offset, std::uint32_t value) override {
    switch (offset) {
      case kStatus: status_.fetch_and(~value); break;
      case kEnable: enable_.store(value); break;
      case kDmaAddress: dma_address_.store(value); break;
      case kDmaGo:
        sim::Machine::Current().memory().DmaWrite(dma_address_.load(), &value, sizeof value);
        status_.fetch_or(2);
        break;
      case kScratch: scratch_.store(value); break;
      default: break;
    }
    UpdateLine();
  }

  // Device side: raise status bits from a device event.
  void Raise(std::uint32_t bits) {
    status_.fetch_or(bits);
    UpdateLine();
  }

 private:
  void UpdateLine() { interrupt_line().SetLevel((status_.load() & enable_.load()) != 0); }

  std::atomic<std::uint32_t> status_{0};
  std::atomic<std::uint32_t> enable_{0};
  std::atomic<std::uint32_t> dma_address_{0};
  std::atomic<std::uint32_t> scratch_{0};
};

}  // namespace testing_support
