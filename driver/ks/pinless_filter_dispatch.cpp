/*
 * Creates and closes filters that carry no pins. Create attaches a zeroed crossbar context that
 * records the KS device and the filter; close writes the card's settings to the registry and frees
 * that context.
 */
#include <cstring>

#include "driver/core/registry_access.h"
#include "driver/ks/dispatch_context.h"
#include "driver/ks/filter_dispatch.h"

NTSTATUS PinlessFilter_Create(PKSFILTER Filter, PIRP) {
  if (DeviceOfObject(Filter) == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  auto* context = static_cast<CrossbarFilterContext*>(
      ExAllocatePoolWithTag(NonPagedPool, sizeof(CrossbarFilterContext), kDeviceTag));
  if (context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(context, 0, sizeof *context);
  context->KsDevice = KsGetDevice(Filter);
  context->KsFilter = Filter;
  Filter->Context = context;
  return STATUS_SUCCESS;
}

NTSTATUS PinlessFilter_Close(PKSFILTER Filter, PIRP) {
  CDevice* device = DeviceOfObject(Filter);
  if (device != nullptr) SaveRegistrySettings(device->m_pPhysicalDeviceObject, device);
  // The context is freed even when the card is gone; the close then still reports the card as
  // disconnected.
  if (Filter->Context != nullptr) ExFreePoolWithTag(Filter->Context, kDeviceTag);
  Filter->Context = nullptr;
  return device == nullptr ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS;
}

const KSFILTER_DISPATCH g_PinlessFilterDispatch = {PinlessFilter_Create, PinlessFilter_Close, nullptr, nullptr};
