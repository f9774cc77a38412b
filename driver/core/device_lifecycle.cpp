// Add and Remove: the CDevice block and its links with the class driver's device.
#include <cstring>

#include "driver/core/device_callbacks.h"
#include "driver/core/device_table.h"
#include "driver/core/filter_factories.h"
#include "driver/hw/hw_initialize.h"
#include "driver/ks/virtual_camera/virtual_camera.h"
#include "driver/pipeline/streams/capture_pipeline.h"

namespace {
constexpr ULONG kDeviceBlockTag = POOL_TAG("Cdev");
}

NTSTATUS CDevice_OnAdd(PKSDEVICE Device) {
  auto* device = static_cast<CDevice*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(CDevice), kDeviceBlockTag));
  if (device == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(static_cast<void*>(device), 0, sizeof(CDevice));
  device->m_pKsDevice = Device;
  ExInitializeFastMutex(&device->m_PinMutex);
  KeInitializeSemaphore(&device->m_VirtualCameraLock, 1, 1);
  device->m_pStreamPipeline = &g_Tw5864CapturePipeline;
  Device->Context = device;
  return STATUS_SUCCESS;
}

void CDevice_OnRemove(PKSDEVICE Device, PIRP) {
  CDevice* device = DeviceOf(Device);
  if (device == nullptr) return;
  UnregisterDevice(device);
  // Sections an application left mapped are unmapped in its process and unlocked.
  VirtualCamera_ReleaseAll(device);
  if (device->m_pServiceThread != nullptr) {
    WriteBooleanRelease(&device->m_bServiceThreadStop, 1);
    KeWaitForSingleObject(device->m_pServiceThread, Executive, KernelMode, FALSE, nullptr);
    ObfDereferenceObject(device->m_pServiceThread);
    device->m_pServiceThread = nullptr;
  }
  ReleaseCardFilterSlots(device);  // the class driver deletes the card's factories with it
  Device->Context = nullptr;
  device->m_pKsDevice = nullptr;
  ExFreePoolWithTag(device, kDeviceBlockTag);
}
