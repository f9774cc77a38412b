// Configuration space of the device's bus function and the registration of its DMA adapter.
#include <cstring>

#include "platform/kernel/pnp.h"
#include "platform/ks/device.h"
#include "platform/ks/ks_api.h"

namespace {

// Offsets at or past this size neither read nor write anything.
constexpr ULONG kConfigSpaceSize = 256;

// Null when the physical device object has no device node.
sim::PciFunction* FunctionOf(PKSDEVICE device) {
  const ksim::DeviceNode* node = ksim::NodeOfPhysicalDevice(device->PhysicalDeviceObject);
  return node != nullptr ? node->slot.function : nullptr;
}

// The part of [offset, offset + length) that lies in configuration space.
ULONG UsableLength(ULONG offset, ULONG length) {
  // An access that runs past the end is clipped: offset 250 with length 16 yields 6 bytes, and
  // offset 256 yields 0.
  if (offset >= kConfigSpaceSize) return 0;
  return length < kConfigSpaceSize - offset ? length : kConfigSpaceSize - offset;
}

}  // namespace

ULONG KsDeviceGetBusData(PKSDEVICE Device, ULONG DataType, PVOID Buffer, ULONG Offset, ULONG Length) {
  ksim::ks::DeviceOf(Device, "KsDeviceGetBusData");
  sim::PciFunction* function = FunctionOf(Device);
  // Only configuration space is served; any other data type, or no function or no buffer, returns
  // 0 bytes.
  if (function == nullptr || DataType != PCI_WHICHSPACE_CONFIG || Buffer == nullptr) return 0;
  ULONG usable = UsableLength(Offset, Length);
  auto* out = static_cast<UCHAR*>(Buffer);
  for (ULONG i = 0; i < usable; ++i) {
    ULONG at = Offset + i;
    // A function that has left the bus answers all ones.
    std::uint32_t word = function->present() ? function->ConfigRead32(at & ~3u) : 0xFFFFFFFFu;
    // Each byte is cut from the aligned dword that holds it, so offset 0x0E reads dword 0x0C and
    // shifts right by 16 bits.
    out[i] = static_cast<UCHAR>(word >> (8 * (at & 3)));
  }
  return usable;
}

ULONG KsDeviceSetBusData(PKSDEVICE Device, ULONG DataType, PVOID Buffer, ULONG Offset, ULONG Length) {
  ksim::ks::DeviceOf(Device, "KsDeviceSetBusData");
  sim::PciFunction* function = FunctionOf(Device);
  // Writes to a function that has left the bus are dropped and report 0 bytes.
  if (function == nullptr || DataType != PCI_WHICHSPACE_CONFIG || Buffer == nullptr || !function->present()) {
    return 0;
  }
  ULONG usable = UsableLength(Offset, Length);
  const auto* in = static_cast<const UCHAR*>(Buffer);
  for (ULONG i = 0; i < usable; ++i) {
    ULONG at = Offset + i;
    std::uint32_t word = function->ConfigRead32(at & ~3u);
    unsigned shift = 8 * (at & 3);
    // A read-modify-write keeps the other three bytes of the dword intact; writing 0xAB at offset
    // 0x05 replaces only bits 8 to 15 of dword 0x04.
    word = (word & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(in[i]) << shift);
    function->ConfigWrite32(at & ~3u, word);
  }
  return usable;
}

void KsDeviceRegisterAdapterObject(PKSDEVICE Device, PADAPTER_OBJECT AdapterObject, ULONG MaxMappingsByteCount,
                                   ULONG MappingTableStride) {
  ksim::ks::DeviceOf(Device, "KsDeviceRegisterAdapterObject")
      ->SetAdapter(AdapterObject, MaxMappingsByteCount, MappingTableStride);
}
