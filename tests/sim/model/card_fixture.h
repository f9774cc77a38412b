// A booted machine with one card model plugged in, its BAR mapped through the kernel layer and
// host memory for DMA; the test thread takes part in the virtual clock and acts as the driver.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/kernel/wdm.h"
#include "sim/tw5864/model/card.h"
#include "tests/support/kernel_fixture.h"

namespace sim::tw5864::testing {

// Physically contiguous host memory the card can reach by DMA.
class HostBuffer {
 public:
  explicit HostBuffer(std::size_t size) : size_(size) {
    PHYSICAL_ADDRESS lowest{}, highest{}, boundary{};
    highest.QuadPart = 0xFFFFFFFF;
    host_ = static_cast<std::uint8_t*>(
        MmAllocateContiguousMemorySpecifyCache(size, lowest, highest, boundary, MmCached));
    if (host_ != nullptr) std::memset(host_, 0xEE, size);
  }
  ~HostBuffer() {
    if (host_ != nullptr) MmFreeContiguousMemorySpecifyCache(host_, size_, MmCached);
  }
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;

  std::uint8_t* data() { return host_; }
  std::size_t size() const { return size_; }
  std::uint32_t physical() const {
    return static_cast<std::uint32_t>(MmGetPhysicalAddress(host_).QuadPart);
  }

 private:
  std::size_t size_;
  std::uint8_t* host_ = nullptr;
};

class CardTest : public testing_support::KernelTest {
 protected:
  void SetUp() override { KernelTest::SetUp(); }
  void TearDown() override {
    if (card_ && card_->interrupt_line().connected()) card_->interrupt_line().Disconnect();
    if (registers_ != nullptr) MmUnmapIoSpace(const_cast<ULONG*>(registers_), reg::kBarSize);
    registers_ = nullptr;
    // The card stops all DMA before the host memory it was given goes away.
    if (card_) machine().pci().Unplug(*card_);
    buffers_.clear();
    card_.reset();
    KernelTest::TearDown();
  }

  // A fresh machine, for a test that tries several boards in turn.
  void Reboot() {
    TearDown();
    SetUp();
  }

  // Plugs a card of the given board into the machine and maps its BAR.
  void Plug(BoardConfig config = {}) {
    card_ = std::make_shared<Card>(machine(), std::move(config));
    PciSlot slot = machine().pci().Plug(card_);
    PHYSICAL_ADDRESS window;
    window.QuadPart = static_cast<LONGLONG>(slot.bars[0].first);
    registers_ = static_cast<volatile ULONG*>(MmMapIoSpace(window, reg::kBarSize, MmNonCached));
    ASSERT_NE(registers_, nullptr);
  }

  std::uint32_t Read(std::uint32_t offset) { return READ_REGISTER_ULONG(registers_ + offset / 4); }
  void Write(std::uint32_t offset, std::uint32_t value) { WRITE_REGISTER_ULONG(registers_ + offset / 4, value); }

 public:
  // For table rows that program the card.
  void Write_(std::uint32_t offset, std::uint32_t value) { Write(offset, value); }

 protected:

  HostBuffer& Allocate(std::size_t size) {
    buffers_.push_back(std::make_unique<HostBuffer>(size));
    EXPECT_NE(buffers_.back()->data(), nullptr);
    return *buffers_.back();
  }

  // Lets the virtual clock run for `duration` (the test thread waits; device events run).
  void RunFor(SimTime duration) {
    std::unique_lock lock(clock().mutex());
    const SimTime end = clock().Now() + duration;
    clock().WaitUntil(lock, [] { return false; }, end, "test: run for a while");
  }
  // Waits until `done` holds, at most `timeout` of machine time. `done` runs under the clock's
  // lock: it may read the card's counters, nothing that takes the card's lock.
  bool RunUntil(const std::function<bool()>& done, SimTime timeout = 10 * kTicksPerSecond) {
    std::unique_lock lock(clock().mutex());
    return clock().WaitUntil(lock, done, clock().Now() + timeout, "test: a card event");
  }

  std::shared_ptr<Card> card_;
  volatile ULONG* registers_ = nullptr;
  std::vector<std::unique_ptr<HostBuffer>> buffers_;
};

}  // namespace sim::tw5864::testing
