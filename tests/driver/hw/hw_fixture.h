// A card model on the PCI bus and the slice of a started device that the chip layer needs: the
// mapped register window, the common buffer, the identity, the chip work area and the registry
// settings. The chip layer's tests boot one card each and release everything at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "driver/core/device.h"
#include "driver/core/registry_access.h"
#include "platform/kernel/debug/debug_log.h"
#include "platform/kernel/pnp.h"
#include "sim/tw5864/model/model.h"
#include "tests/support/kernel_fixture.h"

namespace hw_testing {

// The PCI bus number the card is plugged at; the driver's board index is its low four bits.
inline constexpr int kBusNumber = 5;

class HwFixture : public testing_support::KernelTest {
 protected:
  void Boot(sim::tw5864::BoardConfig config) {
    card_ = std::make_shared<sim::tw5864::Card>(machine(), config);
    sim::PciSlot slot = machine().pci().Plug(card_, kBusNumber);
    pnp_ = std::make_unique<ksim::PnpManager>();
    node_ = pnp_->Enumerate(slot, nullptr);

    device_ = static_cast<CDevice*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(CDevice), POOL_TAG("Cdev")));
    std::memset(static_cast<void*>(device_), 0, sizeof(CDevice));
    device_->m_pPhysicalDeviceObject = node_->pdo;
    PHYSICAL_ADDRESS window;
    window.QuadPart = static_cast<LONGLONG>(slot.bars[0].first);
    device_->m_Windows[0].VirtualAddress = MmMapIoSpace(window, slot.bars[0].second, MmNonCached);
    device_->m_Windows[0].Length = static_cast<ULONG>(slot.bars[0].second);
    PHYSICAL_ADDRESS lowest{}, highest{}, boundary{};
    highest.QuadPart = 0xFFFFFFFF;
    boundary.QuadPart = 0x100000;
    device_->m_pCommonBuffer = MmAllocateContiguousMemorySpecifyCache(0x100000, lowest, highest, boundary, MmCached);
    device_->m_nCommonBufferPhysical = MmGetPhysicalAddress(device_->m_pCommonBuffer).QuadPart;
    device_->m_pPciIdentity =
        static_cast<PciIdentity*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(PciIdentity), kDeviceTag));
    ULONG id = card_->ConfigRead32(0);
    *device_->m_pPciIdentity = PciIdentity{static_cast<USHORT>(id), static_cast<USHORT>(id >> 16), 0, 0, 0, 0};
    device_->m_pChipWorkArea = static_cast<ChipWorkArea*>(
        ExAllocatePoolWithTag(NonPagedPoolCacheAligned, sizeof(ChipWorkArea), kDeviceTag));
    std::memset(device_->m_pChipWorkArea, 0, sizeof(ChipWorkArea));
    KeInitializeSemaphore(&device_->m_hServiceLock, 0, 0x7FFFFFFF);
    LoadRegistrySettings(node_->pdo, device_, 0x7F0003);
  }

  void TearDown() override {
    if (device_ != nullptr) {
      machine().pci().Unplug(*card_);
      MmUnmapIoSpace(device_->m_Windows[0].VirtualAddress, device_->m_Windows[0].Length);
      MmFreeContiguousMemory(device_->m_pCommonBuffer);
      ExFreePool(device_->m_pPciIdentity);
      ExFreePool(device_->m_pChipWorkArea);
      ExFreePool(device_);
    }
    pnp_.reset();
    card_.reset();
    KernelTest::TearDown();
  }

  void RunFor(LONGLONG ticks) {
    LARGE_INTEGER interval;
    interval.QuadPart = -ticks;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
  }

  static bool Logged(const std::string& line) {
    for (const std::string& l : ksim::DebugLog::Lines()) {
      if (l == line) return true;
    }
    return false;
  }

  std::shared_ptr<sim::tw5864::Card> card_;
  std::unique_ptr<ksim::PnpManager> pnp_;
  ksim::DeviceNode* node_ = nullptr;
  CDevice* device_ = nullptr;
};

}  // namespace hw_testing
