#include "driver/core/filter_factories.h"

#include <cstdint>

#include "driver/core/driver_entry.h"
#include "driver/ks/capture_descriptors.h"
#include "driver/ks/reference_guid.h"

namespace {

// The virtual filters are named by the channel (instance mod 4), so a card registers at most
// four of each kind; more would repeat a reference GUID on the same device.
constexpr ULONG kVirtualFiltersPerCard = 4;

NTSTATUS CreateFactory(CDevice* device, const KSFILTER_DESCRIPTOR* descriptor) {
  if (descriptor == nullptr) return STATUS_INSUFFICIENT_RESOURCES;  // beyond the descriptor table
  return KsCreateFilterFactory(device->m_pFunctionalDeviceObject, descriptor, nullptr, nullptr, 0, nullptr, nullptr,
                               nullptr);
}

NTSTATUS CreateVideoFilters(CDevice* device, NTSTATUS* last) {
  bool virtualDevice = device->m_nCustomVirtualCaptureDeviceProperty != 0;
  device->m_nFirstVideoFilterIndex = g_nVideoFilterCount;
  for (ULONG n = 0; n < device->m_Profile.VideoFilterCount; ++n) {
    ULONG index = g_nVideoFilterCount + n;
    *last = CreateFactory(device, PrepareVideoCaptureDescriptor(index));
    if (!NT_SUCCESS(*last)) return *last;
    if (virtualDevice && n < kVirtualFiltersPerCard) {
      *last = CreateFactory(device, PrepareVirtualVideoCaptureDescriptor(index));
      if (!NT_SUCCESS(*last)) return *last;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS CreateAudioFilters(CDevice* device, NTSTATUS* last) {
  bool virtualDevice = device->m_nCustomVirtualCaptureDeviceProperty != 0;
  bool directSoundPatch = device->m_nCustomAnalogAudioDirectSoundPatchProperty != 0;
  device->m_nFirstAudioFilterIndex = g_nAudioFilterCount;
  for (ULONG n = 0; n < device->m_Profile.AudioFilterCount; ++n) {
    ULONG index = g_nAudioFilterCount + n;
    *last = CreateFactory(device, PrepareAudioCaptureDescriptor(index, directSoundPatch));
    if (!NT_SUCCESS(*last)) return *last;
    if (virtualDevice && n < kVirtualFiltersPerCard) {
      *last = CreateFactory(device, PrepareVirtualAudioCaptureDescriptor(index));
      if (!NT_SUCCESS(*last)) return *last;
    }
  }
  return STATUS_SUCCESS;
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
  NTSTATUS status = CreateVideoFilters(Device, &last);
  if (NT_SUCCESS(status)) status = CreateAudioFilters(Device, &last);
  if (NT_SUCCESS(status) && (Device->m_nCustomCrossbarEnableProperty != 0 || Device->m_Profile.HasTuner != 0)) {
    status = CreateCrossbar(Device, &last);
  }
  if (!NT_SUCCESS(status)) return status;
  g_nVideoFilterCount += Device->m_Profile.VideoFilterCount;
  g_nAudioFilterCount += Device->m_Profile.AudioFilterCount;
  return last;
}
