// Start: resources, settings, the chip and the card's filters.
#include <cstdint>
#include <cstring>

#include "driver/core/device_callbacks.h"
#include "driver/core/device_resources.h"
#include "driver/core/device_table.h"
#include "driver/core/driver_entry.h"
#include "driver/core/filter_factories.h"
#include "driver/core/registry_access.h"
#include "driver/hw/board.h"
#include "driver/hw/hw_initialize.h"
#include "driver/ks/capture_descriptors.h"
#include "shared/custom_property_contract.h"

namespace {

constexpr ULONG kInitialProcessorTechnology = 0x7F0003;

// The stop flag is raised and no thread is recorded, so no service thread runs yet; the service
// semaphore starts at count 0, so its first wait blocks until someone releases it.
void ResetStreamingState(CDevice* device) {
  device->m_nRunningStreams = 0;
  device->m_nSignalPresentMask = 0;
  std::memset(device->m_nMotionStatus, 0, sizeof device->m_nMotionStatus);
  device->m_bServiceThreadStop = 1;
  device->m_pServiceThread = nullptr;
  KeInitializeSemaphore(&device->m_hServiceLock, 0, 0x7FFFFFFF);
}

// One indexed filter and one video filter per board input; audio filters match the inputs unless
// CustomerVariantSwitchQ is 1. With 4 inputs that gives 4 video filters and either 4 or 0 audio
// filters. HasTuner and HasEncoderFilter stay 0.
ProductProfile BuildProductProfile(const CDevice* device) {
  ULONG inputs = TW5864_BoardInputs(device);
  ProductProfile profile{};
  profile.IndexedFilters = 1;
  profile.VideoFilterCount = inputs;
  profile.AudioFilterCount = device->m_nCustomerVariantSwitchQ == 1 ? 0 : inputs;
  return profile;
}

bool AllocateChipWorkArea(CDevice* device) {
  device->m_pChipWorkArea =
      static_cast<ChipWorkArea*>(ExAllocatePoolWithTag(NonPagedPoolCacheAligned, sizeof(ChipWorkArea), kDeviceTag));
  if (device->m_pChipWorkArea == nullptr) return false;
  // The work area starts zeroed, in cache-aligned non-paged pool.
  std::memset(device->m_pChipWorkArea, 0, sizeof(ChipWorkArea));
  return true;
}

void FreeChipWorkArea(CDevice* device) {
  if (device->m_pChipWorkArea == nullptr) return;
  ExFreePoolWithTag(device->m_pChipWorkArea, kDeviceTag);
  device->m_pChipWorkArea = nullptr;
}

// Plug and Play follows a failed start with Remove, never Stop: give everything back here, so
// that no interrupt stays connected to a device about to be freed.
NTSTATUS AbandonStart(CDevice* device, bool chipInitialised, NTSTATUS status) {
  if (chipInitialised) TW5864_HwUninitialize(device);
  FreeChipWorkArea(device);
  CPCIBaseDevice_ReleaseResources(device);
  return status;
}

}  // namespace

NTSTATUS CDevice_OnStart(PKSDEVICE Device, PIRP, PCM_RESOURCE_LIST Translated, PCM_RESOURCE_LIST) {
  CDevice* device = DeviceOf(Device);
  NTSTATUS status = CPCIBaseDevice_InitializeResources(device, Device, Translated);
  if (!NT_SUCCESS(status)) return status;
  // Keeps only the low 32 bits: an object at 0xFFFF800123456780 gives 0x23456780.
  device->m_nMediumId = static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(device->m_pFunctionalDeviceObject));

  PDEVICE_OBJECT pdo = device->m_pPhysicalDeviceObject;
  // Reading with default 0 and writing the value back leaves the setting present in the registry
  // after the first start.
  ULONG testManager = RegistryReadDwordA(pdo, "CustomDriverTestManagerPlatformProperty", 0);
  RegistryWriteDwordA(pdo, "CustomDriverTestManagerPlatformProperty", testManager);

  // Post-increment: the first start gets 0, the next 1, and a restart after Stop gets a new
  // number.
  device->m_nDeviceNumber = g_nBoardCount++;
  ResetStreamingState(device);
  LoadRegistrySettings(pdo, device, kInitialProcessorTechnology);
  device->m_Custom.BoardMemoryWriteCode =
      RegistryReadDwordA(pdo, custom_property::kBoardMemoryWriteCodeSetting, custom_property::kDefaultBoardMemoryWriteCode);
  // The capture pins of this board allow one instance each, so "CustomInstancesPossibleProperty"
  // changes nothing here.
  ApplyCapturePinOptions({device->m_nCustomAnalogAudioDirectSoundPatchProperty});

  // The chip has not been initialised yet, so it is not uninitialised here.
  if (!AllocateChipWorkArea(device)) return AbandonStart(device, false, STATUS_INSUFFICIENT_RESOURCES);
  NTSTATUS chipStatus = TW5864_HwInitialize(device);
  device->m_Profile = BuildProductProfile(device);

  status = CreateCardFilterFactories(device);
  // STATUS_NO_MORE_ENTRIES still counts as a started board; it is registered, and the start then
  // returns the chip's status. Any other failure undoes the chip, the work area and the resources.
  if (NT_SUCCESS(status) || status == STATUS_NO_MORE_ENTRIES) RegisterStartedDevice(device);
  if (status == STATUS_NO_MORE_ENTRIES) return chipStatus;
  if (!NT_SUCCESS(status)) return AbandonStart(device, true, status);
  return status;
}
