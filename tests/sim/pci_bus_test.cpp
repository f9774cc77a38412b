/*
 * Tests the PCI bus model with a minimal function. Plugging assigns BAR windows (the 1 MiB BAR on
 * a 1 MiB boundary, none for a zero-sized BAR) and writes the base into configuration space.
 * Decode maps an address back to a function, a BAR and an offset, and the tests check which
 * function a window reaches after unplugging and after a replug next to another card.
 */
#include "sim/pci_bus.h"

#include <gtest/gtest.h>

#include "sim/machine.h"

namespace sim {
namespace {

// Each 32-bit read returns bar * 0x1000000 + offset, so the value shows which BAR and offset the
// read reached. BAR 1 has size 0, and writes only keep the last value.
class Echo : public PciFunction {
 public:
  Echo() : PciFunction("echo") { SetConfig32(0, 0x58641797); }
  std::vector<std::uint64_t> BarSizes() const override { return {0x100000, 0, 0x1000}; }
  std::uint32_t MmioRead32(int bar, std::uint64_t offset) override { return static_cast<std::uint32_t>(bar * 0x1000000 + offset); }
  void MmioWrite32(int, std::uint64_t, std::uint32_t value) override { last = value; }
  std::uint32_t last = 0;
};

TEST(PciBus, AssignsAlignedWindowsAndDecodesAddresses) {
  Machine machine;
  auto echo = std::make_shared<Echo>();
  PciSlot slot = machine.pci().Plug(echo);
  ASSERT_EQ(slot.bars.size(), 3u);
  EXPECT_EQ(slot.bars[0].first % 0x100000, 0u);
  EXPECT_EQ(slot.bars[1].second, 0u);
  EXPECT_EQ(echo->ConfigRead32(0), 0x58641797u);
  EXPECT_EQ(echo->ConfigRead32(0x10), static_cast<std::uint32_t>(slot.bars[0].first));

  auto hit = machine.pci().Decode(slot.bars[2].first + 0x10);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->bar, 2);
  EXPECT_EQ(hit->offset, 0x10u);
  // The expected bytes are the low and high bytes of Echo's word for BAR 2 at 0x10, which is
  // 0x02000010.
  EXPECT_EQ(hit->function->MmioRead8(2, 0x10), 0x10);
  EXPECT_EQ(hit->function->MmioRead8(2, 0x13), 0x02);
  EXPECT_FALSE(machine.pci().Decode(slot.bars[0].first - 1));

  machine.pci().Unplug(*echo);
  EXPECT_FALSE(machine.pci().Decode(slot.bars[0].first));
}

// A card pulled and plugged again beside another keeps its slot's windows, and they reach the
// fresh card, never the neighbour (the functions were once looked up by their order of plugging).
TEST(PciBus, ARepluggedCardsWindowsReachTheFreshCardNotItsNeighbour) {
  Machine machine;
  auto first = std::make_shared<Echo>();
  auto second = std::make_shared<Echo>();
  const PciSlot first_slot = machine.pci().Plug(first);
  const PciSlot second_slot = machine.pci().Plug(second);
  machine.pci().Unplug(*first);
  auto fresh = std::make_shared<Echo>();
  // Replug puts the fresh card in the unplugged card's place. first.reset() then drops the test's
  // last handle to the old card before any decoding.
  const PciSlot replugged = machine.pci().Replug(*first, fresh);
  first.reset();
  EXPECT_EQ(replugged.bars, first_slot.bars);
  // Decoding 4 bytes into each slot's BAR 0 must reach the fresh card in the first slot and the
  // untouched second card in the other.
  for (const auto& [slot, function] : {std::pair{first_slot, fresh.get()}, std::pair{second_slot, second.get()}}) {
    auto hit = machine.pci().Decode(slot.bars[0].first + 4);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->function.get(), function);
  }
}

}  // namespace
}  // namespace sim
