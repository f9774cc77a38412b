#include "driver/core/filter_factories.h"

#include <cstdint>

#include "driver/core/driver_entry.h"
#include "driver/ks/capture_descriptors.h"
#include "driver/ks/reference_guid.h"
#include "driver/hw/board.h"

namespace {

// The virtual camera serves the first four channels of a card.
constexpr ULONG kVirtualFiltersPerCard = 4;
constexpr ULONG kNoFreeBlock = ~0u;

// Which card publishes the filters of each slot of the descriptor tables. A card keeps its slots
// from its first start to its removal: a restarted card publishes the same filters again (the
// class driver kept its factories), and a removed card's slots serve the next card, so no number
// of restarts or re-plugs runs the tables out.
CDevice* g_pVideoSlotOwner[kFilterTableSlots];
CDevice* g_pAudioSlotOwner[kFilterTableSlots];

bool OwnsSlots(CDevice* const (&owners)[kFilterTableSlots], const CDevice* device) {
  for (const CDevice* owner : owners) {
    if (owner == device) return true;
  }
  return false;
}

bool BlockIsFree(CDevice* const (&owners)[kFilterTableSlots], ULONG first, ULONG count) {
  for (ULONG i = first; i < first + count; ++i) {
    if (owners[i] != nullptr) return false;
  }
  return true;
}

// The first run of free slots at or after the next index (the indices of cards started one after
// another follow on), wrapping round to the freed slots of removed cards.
ULONG FindFreeBlock(CDevice* const (&owners)[kFilterTableSlots], ULONG next, ULONG count) {
  if (count > kFilterTableSlots) return kNoFreeBlock;
  for (ULONG step = 0; step < kFilterTableSlots; ++step) {
    ULONG first = (next + step) % kFilterTableSlots;
    if (first + count <= kFilterTableSlots && BlockIsFree(owners, first, count)) return first;
  }
  return kNoFreeBlock;
}

void ClaimBlock(CDevice* (&owners)[kFilterTableSlots], ULONG first, ULONG count, CDevice* device) {
  for (ULONG i = first; i < first + count; ++i) owners[i] = device;
}

void ReleaseSlotsOf(CDevice* (&owners)[kFilterTableSlots], const CDevice* device) {
  for (CDevice*& owner : owners) {
    if (owner == device) owner = nullptr;
  }
}

NTSTATUS CreateFactory(CDevice* device, const KSFILTER_DESCRIPTOR* descriptor) {
  if (descriptor == nullptr) return STATUS_INSUFFICIENT_RESOURCES;  // beyond the descriptor table
  return KsCreateFilterFactory(device->m_pFunctionalDeviceObject, descriptor, nullptr, nullptr, 0, nullptr, nullptr,
                               nullptr);
}

// Claims `count` slots of a descriptor table for the card; the next card's block follows on.
ULONG ClaimNextBlock(CDevice* (&owners)[kFilterTableSlots], ULONG* next, ULONG count, CDevice* device) {
  ULONG first = FindFreeBlock(owners, *next, count);
  if (first == kNoFreeBlock) return kNoFreeBlock;
  ClaimBlock(owners, first, count, device);
  *next = first + count;
  return first;
}

// One table slot's filter, followed by its virtual twin on a card that publishes virtual filters
// (the first four slots of the card only).
template <typename PrepareReal, typename PrepareVirtual>
NTSTATUS CreateFilterBlock(CDevice* device, ULONG first, ULONG count, bool virtualDevice, PrepareReal prepareReal,
                           PrepareVirtual prepareVirtual, NTSTATUS* last) {
  for (ULONG n = 0; n < count; ++n) {
    ULONG index = first + n;
    *last = CreateFactory(device, prepareReal(index));
    if (!NT_SUCCESS(*last)) return *last;
    if (virtualDevice && n < kVirtualFiltersPerCard) {
      *last = CreateFactory(device, prepareVirtual(index));
      if (!NT_SUCCESS(*last)) return *last;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS CreateVideoFilters(CDevice* device, NTSTATUS* last) {
  bool virtualDevice = device->m_nCustomVirtualCaptureDeviceProperty != 0;
  bool halfSizePreview = TW5864_IsEightInputBoard(device);
  bool singleVideoRange = device->m_nCustomDriverTestManagerPlatformProperty != 0;
  ULONG count = device->m_Profile.VideoFilterCount;
  ULONG first = ClaimNextBlock(g_pVideoSlotOwner, &g_nVideoFilterCount, count, device);
  if (first == kNoFreeBlock) return *last = STATUS_INSUFFICIENT_RESOURCES;
  device->m_nFirstVideoFilterIndex = first;
  return CreateFilterBlock(
      device, first, count, virtualDevice,
      [&](ULONG index) { return PrepareVideoCaptureDescriptor(index, halfSizePreview, singleVideoRange); },
      [&](ULONG index) { return PrepareVirtualVideoCaptureDescriptor(index, singleVideoRange); }, last);
}

NTSTATUS CreateAudioFilters(CDevice* device, NTSTATUS* last) {
  bool virtualDevice = device->m_nCustomVirtualCaptureDeviceProperty != 0;
  bool directSoundPatch = device->m_nCustomAnalogAudioDirectSoundPatchProperty != 0;
  ULONG count = device->m_Profile.AudioFilterCount;
  ULONG first = ClaimNextBlock(g_pAudioSlotOwner, &g_nAudioFilterCount, count, device);
  if (first == kNoFreeBlock) return *last = STATUS_INSUFFICIENT_RESOURCES;
  device->m_nFirstAudioFilterIndex = first;
  return CreateFilterBlock(
      device, first, count, virtualDevice,
      [&](ULONG index) { return PrepareAudioCaptureDescriptor(index, directSoundPatch, device->m_nMediumId); },
      [&](ULONG index) { return PrepareVirtualAudioCaptureDescriptor(index, device->m_nMediumId); }, last);
}

NTSTATUS CreateCrossbar(CDevice* device, NTSTATUS* last) {
  ULONG inputs = device->m_nCustomCrossbarEnableProperty == 2 ? 9 : 3;
  ULONG pins = inputs + 2;
  BOOL directions[11];
  KSPIN_MEDIUM mediums[11];
  for (ULONG i = 0; i < pins; ++i) {
    directions[i] = i >= inputs;
    mediums[i] = {GUID_NULL, device->m_nMediumId, 0};
  }
  mediums[inputs].Set = FamilyTemplateGuid(GuidClass::kMedium, 0x00);
  mediums[inputs + 1].Set = FamilyTemplateGuid(GuidClass::kMedium, 0x01);
  KsRegisterFilterWithNoKSPins(device->m_pPhysicalDeviceObject, &KSCATEGORY_CROSSBAR, pins, directions, mediums,
                               nullptr);
  *last = CreateFactory(device, &g_CrossbarFilterDescriptor);
  // After a stop the card's crossbar factory from the previous start is still registered.
  if (*last == STATUS_OBJECT_NAME_COLLISION) *last = STATUS_SUCCESS;
  return *last;
}

}  // namespace

NTSTATUS CreateCardFilterFactories(CDevice* Device) {
  NTSTATUS last = STATUS_NO_MORE_ENTRIES;
  NTSTATUS status = STATUS_SUCCESS;
  // A restart finds the factories of the first start still registered; the class driver publishes
  // them again when the start succeeds.
  bool restarted = OwnsSlots(g_pVideoSlotOwner, Device) || OwnsSlots(g_pAudioSlotOwner, Device);
  if (restarted) {
    last = STATUS_SUCCESS;
  } else {
    status = CreateVideoFilters(Device, &last);
    if (NT_SUCCESS(status)) status = CreateAudioFilters(Device, &last);
  }
  if (NT_SUCCESS(status) && (Device->m_nCustomCrossbarEnableProperty != 0 || Device->m_Profile.HasTuner != 0)) {
    status = CreateCrossbar(Device, &last);
  }
  return NT_SUCCESS(status) ? last : status;
}

void ReleaseCardFilterSlots(CDevice* Device) {
  ReleaseSlotsOf(g_pVideoSlotOwner, Device);
  ReleaseSlotsOf(g_pAudioSlotOwner, Device);
}

void ForgetFilterSlots() {
  for (CDevice*& owner : g_pVideoSlotOwner) owner = nullptr;
  for (CDevice*& owner : g_pAudioSlotOwner) owner = nullptr;
}
