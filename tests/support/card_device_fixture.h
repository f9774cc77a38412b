// A card model on the PCI bus and the slice of a started device that the chip layer and the
// media pipeline need: the mapped register window, the 1 MB common buffer, the frame buffers of
// group 0 when asked, the identity, the chip work area and the registry settings. A test plugs one
// card, may start the chip with StartChip(), and everything is released at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "driver/core/device.h"
#include "driver/core/registry_access.h"
#include "driver/hw/hw_initialize.h"
#include "platform/kernel/debug/debug_log.h"
#include "platform/kernel/pnp.h"
#include "sim/tw5864/model/card.h"
#include "tests/support/kernel_fixture.h"

namespace testing_support {

class CardDeviceTest : public KernelTest {
 public:
  // The PCI bus number the card is plugged at; the driver's board index is its low four bits.
  static constexpr int kBusNumber = 5;
  static constexpr ULONG kCommonBufferSize = 0x100000;
  static constexpr ULONG kFrameBufferSize = 0x97E00;  // one 720 x 576 4:2:0 picture

 protected:
  void PlugCard(sim::tw5864::BoardConfig config, int frameBuffers = 0) {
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
    device_->m_pCommonBuffer = Contiguous(kCommonBufferSize, kCommonBufferSize);
    device_->m_nCommonBufferPhysical = MmGetPhysicalAddress(device_->m_pCommonBuffer).QuadPart;
    device_->m_nCommonBufferSize = kCommonBufferSize;
    frame_buffers_ = frameBuffers;
    for (int i = 0; i < frameBuffers; ++i) {
      FrameBuffer& buffer = device_->m_FrameBuffers[0][i];
      buffer.VirtualAddress = Contiguous(kFrameBufferSize, 0);
      buffer.PhysicalAddress = MmGetPhysicalAddress(buffer.VirtualAddress).QuadPart;
      buffer.Size = kFrameBufferSize;
    }
    device_->m_pPciIdentity =
        static_cast<PciIdentity*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(PciIdentity), kDeviceTag));
    ULONG id = card_->ConfigRead32(0);
    *device_->m_pPciIdentity = PciIdentity{static_cast<USHORT>(id), static_cast<USHORT>(id >> 16), 0, 0, 0, 0};
    device_->m_pChipWorkArea = static_cast<ChipWorkArea*>(
        ExAllocatePoolWithTag(NonPagedPoolCacheAligned, sizeof(ChipWorkArea), kDeviceTag));
    std::memset(device_->m_pChipWorkArea, 0, sizeof(ChipWorkArea));
    KeInitializeSpinLock(&device_->m_DpcLock);
    KeInitializeSemaphore(&device_->m_hServiceLock, 0, 0x7FFFFFFF);
    LoadRegistrySettings(node_->pdo, device_, 0x7F0003);
  }

  // Initialises the chip (its service thread runs); the chip is stopped again at the end.
  void StartChip() {
    ASSERT_EQ(TW5864_HwInitialize(device_), STATUS_SUCCESS);
    chip_started_ = true;
  }

  void TearDown() override {
    if (device_ != nullptr) {
      if (chip_started_) TW5864_HwUninitialize(device_);
      machine().pci().Unplug(*card_);
      MmUnmapIoSpace(device_->m_Windows[0].VirtualAddress, device_->m_Windows[0].Length);
      MmFreeContiguousMemory(device_->m_pCommonBuffer);
      for (int i = 0; i < frame_buffers_; ++i) MmFreeContiguousMemory(device_->m_FrameBuffers[0][i].VirtualAddress);
      ExFreePool(device_->m_pPciIdentity);
      ExFreePool(device_->m_pChipWorkArea);
      ExFreePool(device_);
      device_ = nullptr;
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
    for (const std::string& each : ksim::DebugLog::Lines()) {
      if (each == line) return true;
    }
    return false;
  }

  static PVOID Contiguous(SIZE_T size, ULONGLONG boundary) {
    PHYSICAL_ADDRESS lowest{}, highest{}, boundaryAddress{};
    highest.QuadPart = 0xFFFFFFFF;
    boundaryAddress.QuadPart = static_cast<LONGLONG>(boundary);
    return MmAllocateContiguousMemorySpecifyCache(size, lowest, highest, boundaryAddress, MmCached);
  }

  std::shared_ptr<sim::tw5864::Card> card_;
  std::unique_ptr<ksim::PnpManager> pnp_;
  ksim::DeviceNode* node_ = nullptr;
  CDevice* device_ = nullptr;

 private:
  int frame_buffers_ = 0;
  bool chip_started_ = false;
};

}  // namespace testing_support
