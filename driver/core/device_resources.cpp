/*
 * Claims and returns a card's PCI resources. InitializeResources first clears the resource fields,
 * then picks the interrupt and up to four memory windows from the translated list and reads the
 * PCI identity. It then gets a bus-master DMA adapter, maps the windows, allocates the common
 * buffer and the frame buffers below 4 GB, allocates the stream slot table and sets up the
 * deferred-call ring, and connects the interrupt last. Every failure goes through
 * ReleaseResources, which undoes each step whose field is set and then nulls that field, so it
 * works on a partly built device and when called again.
 */
#include "driver/core/device_resources.h"
#include "driver/core/interrupt_service.h"

#include <cstring>

#include "driver/core/registry_access.h"
#include "driver/core/stream_slot_table.h"
#include "driver/hw/tw5864_registers.h"
#include "platform/kernel/wdm.h"

namespace {

// Only the first ten of the 32 slots in a group get memory; the rest stay zeroed.
constexpr int kFrameBuffersAllocated = 10;
// Highest physical address the contiguous allocator may return, so every buffer lies within the
// 32-bit reach the DMA adapter is described with.
constexpr LONGLONG kBelow4GB = 0xFFFFFFFF;

// Holds the first interrupt descriptor and the first four memory descriptors in list order;
// memory[i] becomes register window i.
struct FoundResources {
  const CM_PARTIAL_RESOURCE_DESCRIPTOR* interrupt = nullptr;
  const CM_PARTIAL_RESOURCE_DESCRIPTOR* memory[kRegisterWindows] = {};
  int memoryCount = 0;
};

// Reads only the first full descriptor of the list; ports are only logged. A list of memory, port,
// interrupt, memory yields windows 0 and 1 from the two memory entries and that one interrupt.
FoundResources WalkResources(const CM_RESOURCE_LIST* translated) {
  FoundResources found;
  const CM_PARTIAL_RESOURCE_LIST& list = translated->List[0].PartialResourceList;
  for (ULONG i = 0; i < list.Count; ++i) {
    const CM_PARTIAL_RESOURCE_DESCRIPTOR& descriptor = list.PartialDescriptors[i];
    switch (descriptor.Type) {
      case CmResourceTypeInterrupt:
        DbgPrint("INTERRUPT = %08X\n", descriptor.Flags);
        if (found.interrupt == nullptr) found.interrupt = &descriptor;
        break;
      case CmResourceTypeMemory:
        DbgPrint("MEMORY = %08X\n", descriptor.Flags);
        if (found.memoryCount < kRegisterWindows) found.memory[found.memoryCount++] = &descriptor;
        break;
      case CmResourceTypePort:
        DbgPrint("PORT = %08X\n", descriptor.Flags);
        break;
      default:
        break;
    }
  }
  return found;
}

// Sets the device object links and nulls every field ReleaseResources checks, so a failure this
// early frees nothing left from an earlier start.
void ClearResourceFields(CDevice* device, PKSDEVICE ksDevice) {
  device->m_pPhysicalDeviceObject = ksDevice->PhysicalDeviceObject;
  device->m_pFunctionalDeviceObject = ksDevice->FunctionalDeviceObject;
  device->m_pNextDeviceObject = ksDevice->NextDeviceObject;
  device->m_pPciIdentity = nullptr;
  device->m_pStreamSlotTable = nullptr;
  device->m_pInterruptObject = nullptr;
  device->m_pDmaAdapter = nullptr;
  device->m_nMapRegisters = 0;
  device->m_pCommonBuffer = nullptr;
  device->m_nCommonBufferPhysical = 0;
  device->m_nCommonBufferSize = 0;
  std::memset(device->m_Windows, 0, sizeof device->m_Windows);
  std::memset(device->m_FrameBuffers, 0, sizeof device->m_FrameBuffers);
  std::memset(device->m_nFrameBufferSize, 0, sizeof device->m_nFrameBufferSize);
  device->m_nPowerState = PowerDeviceD0;
}

// Reads four bytes at a byte offset in the card's configuration space; the value starts at 0.
ULONG ReadConfigDword(PKSDEVICE ksDevice, ULONG offset) {
  ULONG value = 0;
  KsDeviceGetBusData(ksDevice, PCI_WHICHSPACE_CONFIG, &value, offset, sizeof value);
  return value;
}

// Uses the standard configuration header: offset 0 holds vendor and device ID, 8 the revision in
// its low byte, 0x2C subsystem vendor (low half) and subsystem ID (high half). A subsystem dword
// of 0x12345678 gives SubsystemId 0x1234, SubVendorLow 0x78, SubVendorHigh 0x56.
PciIdentity* ReadPciIdentity(PKSDEVICE ksDevice) {
  ULONG ids = ReadConfigDword(ksDevice, 0x00);
  ULONG revision = ReadConfigDword(ksDevice, 0x08);
  ULONG subsystem = ReadConfigDword(ksDevice, 0x2C);
  auto* identity = static_cast<PciIdentity*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(PciIdentity), kDeviceTag));
  if (identity == nullptr) return nullptr;
  identity->VendorId = static_cast<USHORT>(ids);
  identity->DeviceId = static_cast<USHORT>(ids >> 16);
  identity->SubsystemId = static_cast<USHORT>(subsystem >> 16);
  identity->SubVendorLow = static_cast<UCHAR>(subsystem);
  identity->SubVendorHigh = static_cast<UCHAR>(subsystem >> 8);
  identity->RevisionId = static_cast<UCHAR>(revision);
  return identity;
}

// Asks for a scatter/gather bus master with 32-bit addresses and transfers up to 8 bytes short of
// 4 GB; the number of map registers granted is written through mapRegisters.
PDMA_ADAPTER GetBusMasterAdapter(PDEVICE_OBJECT pdo, PULONG mapRegisters) {
  DEVICE_DESCRIPTION description{};
  description.Version = DEVICE_DESCRIPTION_VERSION;
  description.Master = TRUE;
  description.ScatterGather = TRUE;
  description.Dma32BitAddresses = TRUE;
  description.InterfaceType = PCIBus;
  description.MaximumLength = 0xFFFFFFF8;
  return IoGetDmaAdapter(pdo, &description, mapRegisters);
}

// Address and length are stored before mapping, so a window that fails to map still records them;
// release unmaps only windows with a virtual address.
bool MapWindows(CDevice* device, const FoundResources& found) {
  for (int i = 0; i < found.memoryCount; ++i) {
    RegisterWindow& window = device->m_Windows[i];
    window.PhysicalAddress = found.memory[i]->u.Memory.Start.QuadPart;
    window.Length = found.memory[i]->u.Memory.Length;
    window.VirtualAddress = MmMapIoSpace(found.memory[i]->u.Memory.Start, window.Length, MmNonCached);
    DbgPrint("MmMapIoSpace( %d, %08X, %d )\n", i, static_cast<ULONG>(window.PhysicalAddress), window.Length);
    if (window.VirtualAddress == nullptr) return false;
  }
  return true;
}

// Physically contiguous, cached memory anywhere from 0 up to kBelow4GB that does not cross a
// multiple of boundary.
PVOID AllocateBelow4GB(ULONG size, LONGLONG boundary) {
  PHYSICAL_ADDRESS lowest{}, highest{}, multiple{};
  highest.QuadPart = kBelow4GB;
  multiple.QuadPart = boundary;
  return MmAllocateContiguousMemorySpecifyCache(size, lowest, highest, multiple, MmCached);
}

// Only group 0 gets a size here; the other groups keep the 0 that ClearResourceFields left and are
// skipped. A failure midway leaves the earlier buffers recorded for release to free; the failed
// slot has no address and is skipped.
bool AllocateFrameBuffers(CDevice* device) {
  device->m_nFrameBufferSize[0] = tw5864::kPreviewFrameBufferBytes;
  for (int group = 0; group < kFrameBufferGroups; ++group) {
    ULONG size = device->m_nFrameBufferSize[group];
    if (size == 0) continue;
    for (int slot = 0; slot < kFrameBuffersAllocated; ++slot) {
      FrameBuffer& buffer = device->m_FrameBuffers[group][slot];
      // Each buffer must not cross a 4 MiB boundary.
      buffer.VirtualAddress = AllocateBelow4GB(size, 0x400000);
      if (buffer.VirtualAddress == nullptr) return false;
      buffer.PhysicalAddress = MmGetPhysicalAddress(buffer.VirtualAddress).QuadPart;
      buffer.Size = size;
      buffer.InUse = 0;
    }
  }
  return true;
}

void Wait100Milliseconds() {
  LARGE_INTEGER interval;
  // Negative means relative, in 100 ns units: 1,000,000 × 100 ns = 100 ms.
  interval.QuadPart = -1'000'000;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// Vector, level and affinity come from the descriptor; the level serves as both the interrupt and
// the synchronisation IRQL, and with no spin lock passed the interrupt object uses its own.
NTSTATUS ConnectInterrupt(CDevice* device, const CM_PARTIAL_RESOURCE_DESCRIPTOR* descriptor) {
  KIRQL level = static_cast<KIRQL>(descriptor->u.Interrupt.Level);
  KINTERRUPT_MODE mode = (descriptor->Flags & CM_RESOURCE_INTERRUPT_LATCHED) != 0 ? Latched : LevelSensitive;
  BOOLEAN shared = descriptor->ShareDisposition == CmResourceShareShared;
  return IoConnectInterrupt(&device->m_pInterruptObject, CPCIBaseDevice_OnInterruptHandle, device, nullptr,
                            descriptor->u.Interrupt.Vector, level, level, mode, shared,
                            descriptor->u.Interrupt.Affinity, FALSE);
}

// Used on every failure path, so a caller of InitializeResources never undoes anything itself.
NTSTATUS FailAndRelease(CDevice* device, NTSTATUS status) {
  CPCIBaseDevice_ReleaseResources(device);
  return status;
}

}  // namespace

NTSTATUS CPCIBaseDevice_InitializeResources(CDevice* Device, PKSDEVICE KsDevice, PCM_RESOURCE_LIST Translated) {
  ClearResourceFields(Device, KsDevice);
  // No list, or an empty first partial list, means there is nothing to claim.
  if (Translated == nullptr || Translated->Count == 0 || Translated->List[0].PartialResourceList.Count == 0) {
    return FailAndRelease(Device, STATUS_INSUFFICIENT_RESOURCES);
  }
  FoundResources found = WalkResources(Translated);
  // Both an interrupt and at least one window are required, even when the interrupt will not be
  // connected.
  if (found.interrupt == nullptr || found.memoryCount == 0) {
    return FailAndRelease(Device, STATUS_INSUFFICIENT_RESOURCES);
  }

  Device->m_pPciIdentity = ReadPciIdentity(KsDevice);
  if (Device->m_pPciIdentity == nullptr) return FailAndRelease(Device, STATUS_INSUFFICIENT_RESOURCES);
  // Read before the interrupt is connected, because a nonzero value decides that it is not.
  Device->m_nCustomerVariantSwitchP = RegistryReadDwordA(Device->m_pPhysicalDeviceObject, "CustomerVariantSwitchP", 0);

  Device->m_pDmaAdapter = GetBusMasterAdapter(Device->m_pPhysicalDeviceObject, &Device->m_nMapRegisters);
  if (Device->m_pDmaAdapter == nullptr) return FailAndRelease(Device, STATUS_INSUFFICIENT_RESOURCES);
  if (!MapWindows(Device, found)) return FailAndRelease(Device, STATUS_INSUFFICIENT_RESOURCES);

  // The common buffer must not cross a 1 MiB boundary.
  Device->m_pCommonBuffer = AllocateBelow4GB(tw5864::kCommonBufferBytes, 0x100000);
  if (Device->m_pCommonBuffer == nullptr) return FailAndRelease(Device, STATUS_INSUFFICIENT_RESOURCES);
  Device->m_nCommonBufferPhysical = MmGetPhysicalAddress(Device->m_pCommonBuffer).QuadPart;
  Device->m_nCommonBufferSize = tw5864::kCommonBufferBytes;
  // Hands the same adapter to the class driver, with a maximum mapping of 0xFFFFFFF8 bytes and 16
  // bytes per mapping-table entry.
  KsDeviceRegisterAdapterObject(KsDevice, Device->m_pDmaAdapter, 0xFFFFFFF8, 16);

  if (!AllocateFrameBuffers(Device)) return FailAndRelease(Device, STATUS_INSUFFICIENT_RESOURCES);

  Device->m_pStreamSlotTable =
      static_cast<StreamSlotTable*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(StreamSlotTable), kDeviceTag));
  if (Device->m_pStreamSlotTable == nullptr) return FailAndRelease(Device, STATUS_INSUFFICIENT_RESOURCES);
  // The table starts with every slot empty.
  std::memset(Device->m_pStreamSlotTable, 0, sizeof(StreamSlotTable));

  KeInitializeSpinLock(&Device->m_DpcLock);
  KeInitializeSpinLock(&Device->m_StreamPointerLock);
  // All 256 deferred calls share one handler and get this device as context.
  for (KDPC& dpc : Device->m_Dpc) KeInitializeDpc(&dpc, CPCIBaseDevice_OnDpcHandle, Device);

  // With the switch set, the start succeeds and m_pInterruptObject stays null.
  if (Device->m_nCustomerVariantSwitchP != 0) return STATUS_SUCCESS;
  // Connecting comes last because once connected the handler can run at once with this device as
  // context, so the windows, buffers, slot table and deferred calls must already exist.
  NTSTATUS status = ConnectInterrupt(Device, found.interrupt);
  if (!NT_SUCCESS(status)) {
    // Kept null, so that release does not disconnect an interrupt that was never connected.
    Device->m_pInterruptObject = nullptr;
    return FailAndRelease(Device, status);
  }
  return STATUS_SUCCESS;
}

// The interrupt goes first so that no new deferred call can be queued before the flush below.
void CPCIBaseDevice_ReleaseResources(CDevice* Device) {
  if (Device->m_pInterruptObject != nullptr) {
    IoDisconnectInterrupt(Device->m_pInterruptObject);
    Device->m_pInterruptObject = nullptr;
  }
  // A deferred call queued by the last interrupt may still be using what follows.
  KeFlushQueuedDpcs();
  for (RegisterWindow& window : Device->m_Windows) {
    if (window.VirtualAddress != nullptr) MmUnmapIoSpace(window.VirtualAddress, window.Length);
    // The whole entry is reset, including windows that never got an address.
    window = RegisterWindow{};
  }
  if (Device->m_pCommonBuffer != nullptr) {
    MmFreeContiguousMemorySpecifyCache(Device->m_pCommonBuffer, Device->m_nCommonBufferSize, MmCached);
    Device->m_pCommonBuffer = nullptr;
    Device->m_nCommonBufferPhysical = 0;
    Device->m_nCommonBufferSize = 0;
  }
  if (Device->m_pDmaAdapter != nullptr) {
    // Returns the adapter obtained from IoGetDmaAdapter.
    Device->m_pDmaAdapter->DmaOperations->PutDmaAdapter(Device->m_pDmaAdapter);
    Device->m_pDmaAdapter = nullptr;
  }
  Wait100Milliseconds();
  for (auto& group : Device->m_FrameBuffers) {
    for (FrameBuffer& buffer : group) {
      if (buffer.VirtualAddress != nullptr) {
        MmFreeContiguousMemorySpecifyCache(buffer.VirtualAddress, buffer.Size, MmCached);
      }
      // Every slot is cleared, allocated or not.
      buffer = FrameBuffer{};
    }
  }
  Wait100Milliseconds();
  if (Device->m_pPciIdentity != nullptr) {
    ExFreePoolWithTag(Device->m_pPciIdentity, kDeviceTag);
    Device->m_pPciIdentity = nullptr;
  }
  if (Device->m_pStreamSlotTable != nullptr) {
    ExFreePoolWithTag(Device->m_pStreamSlotTable, kDeviceTag);
    Device->m_pStreamSlotTable = nullptr;
  }
  // The next start's ClearResourceFields sets these links again.
  Device->m_pPhysicalDeviceObject = nullptr;
  Device->m_pFunctionalDeviceObject = nullptr;
  Device->m_pNextDeviceObject = nullptr;
}
