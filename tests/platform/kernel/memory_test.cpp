/*
 * Tests the simulated memory manager: contiguous allocations honour their address limit and
 * boundary, and injected service failures make them return null. Device register access goes
 * through MmMapIoSpace to a plugged TestDevice. The device's DMA lands in memory found through
 * MmGetPhysicalAddress, and DMA into freed memory is a fatal report. Bus-master DMA adapters are
 * handed out, and a non-master description is refused.
 */
#include <gtest/gtest.h>

#include "platform/kernel/fault_injection.h"
#include "platform/kernel/wdm.h"
#include "tests/platform/kernel/test_device.h"
#include "tests/support/kernel_fixture.h"

namespace {

using MemoryTest = testing_support::KernelTest;

PHYSICAL_ADDRESS Address(LONGLONG value) {
  PHYSICAL_ADDRESS a;
  a.QuadPart = value;
  return a;
}

// One MiB below 4 GiB with a 1 MiB boundary: the block must end at or below 0xFFFFFFFF and must
// not cross a 1 MiB multiple.
TEST_F(MemoryTest, ContiguousMemoryMeetsItsPlacementOrFails) {
  PVOID common = MmAllocateContiguousMemorySpecifyCache(0x100000, Address(0), Address(0xFFFFFFFF),
                                                        Address(0x100000), MmCached);
  ASSERT_NE(common, nullptr);
  LONGLONG physical = MmGetPhysicalAddress(common).QuadPart;
  EXPECT_LE(physical + 0x100000 - 1, 0xFFFFFFFF);
  // The first and last bytes must fall in the same 1 MiB slot. For example, physical 0x300000
  // gives 3 for both 0x300000 and 0x3FFFFF.
  EXPECT_EQ(physical / 0x100000, (physical + 0xFFFFF) / 0x100000);
  EXPECT_EQ(MmGetPhysicalAddress(static_cast<char*>(common) + 0x10).QuadPart, physical + 0x10);

  // Two MiB cannot fit inside a 1 MiB boundary window, so the call must fail.
  EXPECT_EQ(MmAllocateContiguousMemorySpecifyCache(0x200000, Address(0), Address(0xFFFFFFFF), Address(0x100000),
                                                   MmCached),
            nullptr);  // cannot stay inside its boundary
  // The expectation that follows relies on MmAllocateContiguousMemory failing once the named
  // service is set to fail.
  ksim::FailServiceCall("MmAllocateContiguousMemorySpecifyCache");
  EXPECT_EQ(MmAllocateContiguousMemory(0x1000, Address(0xFFFFFFFF)), nullptr);
  MmFreeContiguousMemorySpecifyCache(common, 0x100000, MmCached);
}

TEST_F(MemoryTest, RegisterAccessReachesTheDeviceAndItsDmaReachesMemory) {
  auto device = std::make_shared<testing_support::TestDevice>();
  sim::PciSlot slot = machine().pci().Plug(device);
  auto* registers = static_cast<volatile ULONG*>(
      MmMapIoSpace(Address(static_cast<LONGLONG>(slot.bars[0].first)), 0x1000, MmNonCached));
  ASSERT_NE(registers, nullptr);
  auto* buffer = static_cast<ULONG*>(MmAllocateContiguousMemory(0x1000, Address(0xFFFFFFFF)));
  // registers + 2 is byte offset 0x08 (kDmaAddress) and registers + 3 is 0x0C (kDmaGo). Writing
  // kDmaGo copies the value to the programmed address and sets status bit value 2, which is the
  // value read back from offset 0.
  WRITE_REGISTER_ULONG(registers + 2, static_cast<ULONG>(MmGetPhysicalAddress(buffer).QuadPart));
  WRITE_REGISTER_ULONG(registers + 3, 0xC0FFEE);
  EXPECT_EQ(buffer[0], 0xC0FFEEu);
  EXPECT_EQ(READ_REGISTER_ULONG(registers), 2u);
  // A byte store at 0x11 lands in byte 1 of the scratch word at 0x10, so the word reads back as
  // 0xAB00.
  WRITE_REGISTER_UCHAR(reinterpret_cast<volatile UCHAR*>(registers) + 0x11, 0xAB);
  EXPECT_EQ(READ_REGISTER_ULONG(registers + 4), 0xAB00u);

  machine().pci().Unplug(*device);  // a removed card reads all ones
  EXPECT_EQ(READ_REGISTER_ULONG(registers), 0xFFFFFFFFu);
  MmFreeContiguousMemory(buffer);
  MmUnmapIoSpace(const_cast<ULONG*>(registers), 0x1000);
}

TEST_F(MemoryTest, DeviceDmaIntoFreedMemoryIsReported) {
  // Runs in a death-test child: the buffer is freed while the device still holds its address, and
  // the DMA must produce the matching report.
  EXPECT_DEATH(
      {
        auto device = std::make_shared<testing_support::TestDevice>();
        sim::PciSlot slot = machine().pci().Plug(device);
        auto* registers = static_cast<volatile ULONG*>(
            MmMapIoSpace(Address(static_cast<LONGLONG>(slot.bars[0].first)), 0x1000, MmNonCached));
        PVOID buffer = MmAllocateContiguousMemory(0x1000, Address(0xFFFFFFFF));
        WRITE_REGISTER_ULONG(registers + 2, static_cast<ULONG>(MmGetPhysicalAddress(buffer).QuadPart));
        MmFreeContiguousMemory(buffer);
        WRITE_REGISTER_ULONG(registers + 3, 1);
      },
      "DMA VIOLATION.*that was freed");
}

// A 32-bit scatter/gather bus master on PCI must get an adapter with at least one map register.
// The same description with Master cleared must get null.
TEST_F(MemoryTest, DmaAdapterForABusMaster) {
  DEVICE_DESCRIPTION description{};
  description.Version = DEVICE_DESCRIPTION_VERSION;
  description.Master = TRUE;
  description.ScatterGather = TRUE;
  description.Dma32BitAddresses = TRUE;
  description.InterfaceType = PCIBus;
  description.MaximumLength = 0xFFFFFFF8;
  DEVICE_OBJECT pdo{};
  ULONG map_registers = 0;
  PDMA_ADAPTER adapter = IoGetDmaAdapter(&pdo, &description, &map_registers);
  ASSERT_NE(adapter, nullptr);
  EXPECT_GT(map_registers, 0u);
  // Releases the adapter through its own operations table before the second request.
  adapter->DmaOperations->PutDmaAdapter(adapter);
  description.Master = FALSE;
  EXPECT_EQ(IoGetDmaAdapter(&pdo, &description, &map_registers), nullptr);
}

}  // namespace
