// Stop, power changes and capabilities.
#include "driver/core/device_callbacks.h"
#include "driver/core/device_resources.h"
#include "driver/core/device_table.h"
#include "driver/core/lock_guards.h"
#include "driver/core/registry_access.h"
#include "driver/core/shared_words.h"
#include "driver/core/stream_slots.h"
#include "driver/hw/hw_initialize.h"
#include "driver/pipeline/osd_render.h"
#include "driver/pipeline/video_control.h"

namespace {

// Under m_DpcLock, so that a deferred call either finishes its register writes before the chip
// goes to sleep or sees that it sleeps.
void SetPowerState(CDevice* device, DEVICE_POWER_STATE state) {
  SpinLockGuard guard(&device->m_DpcLock);
  StoreShared(device->m_nPowerState, state);
}

}  // namespace

void CDevice_OnStop(PKSDEVICE Device, PIRP) {
  CDevice* device = DeviceOf(Device);
  UnregisterDevice(device);
  SaveRegistrySettings(device->m_pPhysicalDeviceObject, device);
  // A card put to sleep has already been stopped (and holds the service lock taken).
  if (device->m_nPowerState != PowerDeviceD2 && device->m_nPowerState != PowerDeviceD3) {
    TW5864_HwUninitialize(device);
  }
  // A deferred call queued before the stop still reads the work area.
  KeFlushQueuedDpcs();
  if (device->m_pChipWorkArea != nullptr) {
    ExFreePoolWithTag(device->m_pChipWorkArea, kDeviceTag);
    device->m_pChipWorkArea = nullptr;
  }
  CPCIBaseDevice_ReleaseResources(device);
}

void CDevice_OnSetPower(PKSDEVICE Device, PIRP, DEVICE_POWER_STATE To, DEVICE_POWER_STATE From) {
  CDevice* device = DeviceOf(Device);
  bool toSleep = To == PowerDeviceD2 || To == PowerDeviceD3;
  bool fromSleep = From == PowerDeviceD2 || From == PowerDeviceD3;
  if (To == PowerDeviceD0 && (From == PowerDeviceD1 || fromSleep)) {
    if (fromSleep) {
      TW5864_HwInitialize(device);
      TW5864_InvalidateOsd(device);  // initialisation cleared the text lines in the chip's memory
    }
    // Pin create and close change the running streams and the engines under this mutex.
    PinMutexGuard guard(device);
    SetPowerState(device, PowerDeviceD0);
    if (device->m_nRunningStreams != 0) {
      TW5864_StartVideo(device, 1);
      CPCIBaseDevice_RestoreInterrupts(device);  // initialisation masked every source
    }
  } else if (From == PowerDeviceD0 && To == PowerDeviceD1) {
    SetPowerState(device, PowerDeviceD1);
  } else if (From == PowerDeviceD0 && toSleep) {
    PinMutexGuard guard(device);
    SetPowerState(device, To);
    TW5864_HwUninitialize(device);
  }
}

NTSTATUS CDevice_OnQueryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES) { return STATUS_SUCCESS; }
