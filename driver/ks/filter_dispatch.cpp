// The filters of the card: Create of the capture filters (video, audio and their virtual twins) and
// of the pin-less crossbar filter, the one Close they share, and their dispatch tables.
#include <cstring>

#include "driver/core/registry_access.h"
#include "driver/ks/dispatch_context.h"
#include "driver/ks/filter_dispatch.h"
#include "driver/ks/filter_identity.h"
#include "driver/ks/reference_guid.h"
#include "driver/ks/virtual_camera/virtual_camera.h"

namespace {

constexpr int kInstanceByte = 4;
constexpr ULONG kFirstInputPin = 1;
constexpr ULONG kLastInputPin = 2;

// The video template itself, or, while the crossbar is published, any video capture filter: its
// input pins must carry this card's medium so that graph builders wire it to this card's crossbar.
bool NeedsPrivateMediums(const GUID& reference, bool crossbarEnabled) {
  GUID videoTemplate = FamilyTemplateGuid(GuidClass::kFilter, kKindVideoCapture);
  if (reference == videoTemplate) return true;
  if (!crossbarEnabled) return false;
  GUID withoutInstance = reference;
  withoutInstance.Data4[kInstanceByte] = videoTemplate.Data4[kInstanceByte];
  return withoutInstance == videoTemplate;
}

KSPIN_DESCRIPTOR_EX* PinDescriptorAt(KSFILTER_DESCRIPTOR* descriptor, ULONG pin) {
  return reinterpret_cast<KSPIN_DESCRIPTOR_EX*>(reinterpret_cast<char*>(
                                                    const_cast<KSPIN_DESCRIPTOR_EX*>(descriptor->PinDescriptors)) +
                                                static_cast<std::size_t>(pin) * descriptor->PinDescriptorSize);
}

// Copies the descriptor, its pin array and the mediums of pins 1 and 2 into the filter's bag and
// stamps those mediums with the card's medium identifier.
NTSTATUS PrivatiseInputMediums(PKSFILTER filter, ULONG mediumId) {
  if (!NT_SUCCESS(KsEdit(filter, &filter->Descriptor, kDescriptorCopyTag))) return STATUS_INSUFFICIENT_RESOURCES;
  auto* descriptor = const_cast<KSFILTER_DESCRIPTOR*>(filter->Descriptor);
  ULONG pinsSize = descriptor->PinDescriptorsCount * descriptor->PinDescriptorSize;
  if (pinsSize == 0) return STATUS_SUCCESS;
  if (!NT_SUCCESS(KsEditSized(filter, &descriptor->PinDescriptors, pinsSize, pinsSize, kDescriptorCopyTag))) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  for (ULONG pin = kFirstInputPin; pin <= kLastInputPin && pin < descriptor->PinDescriptorsCount; ++pin) {
    KSPIN_DESCRIPTOR& pinDescriptor = PinDescriptorAt(descriptor, pin)->PinDescriptor;
    if (pinDescriptor.MediumsCount == 0 || pinDescriptor.Mediums == nullptr) continue;
    ULONG mediumsSize = pinDescriptor.MediumsCount * static_cast<ULONG>(sizeof(KSPIN_MEDIUM));
    if (!NT_SUCCESS(KsEditSized(filter, &pinDescriptor.Mediums, mediumsSize, mediumsSize, kDescriptorCopyTag))) {
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto* mediums = const_cast<KSPIN_MEDIUM*>(pinDescriptor.Mediums);
    for (ULONG m = 0; m < pinDescriptor.MediumsCount; ++m) mediums[m].Id = mediumId;
  }
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS CaptureFilter_Create(PKSFILTER Filter, PIRP) {
  CDevice* device = DeviceOfObject(Filter);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  const GUID* referenceGuid = Filter->Descriptor->ReferenceGuid;
  const GUID& reference = referenceGuid != nullptr ? *referenceGuid : GUID_NULL;

  if (NeedsPrivateMediums(reference, device->m_nCustomCrossbarEnableProperty != 0)) {
    NTSTATUS status = PrivatiseInputMediums(Filter, device->m_nMediumId);
    if (!NT_SUCCESS(status)) return status;
  }

  auto* context = static_cast<FilterContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(FilterContext), kDeviceTag));
  if (context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(context, 0, sizeof *context);
  context->KsDevice = KsGetDevice(Filter);
  context->KsFilter = Filter;

  FilterIdentity identity = IdentifyFilter(reference, device->m_nCustomVirtualCaptureDeviceProperty != 0);
  context->FilterClass = identity.FilterClass;
  context->Channel = FilterChannel(device, identity);
  Filter->Context = context;
  return STATUS_SUCCESS;
}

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

NTSTATUS Filter_Close(PKSFILTER Filter, PIRP) {
  CDevice* device = DeviceOfObject(Filter);
  if (device != nullptr) {
    // A section mapped through this handle goes with it (also when its process ends).
    VirtualCamera_ReleaseFilter(device, Filter);
    SaveRegistrySettings(device->m_pPhysicalDeviceObject, device);
  }
  if (Filter->Context != nullptr) ExFreePoolWithTag(Filter->Context, kDeviceTag);
  Filter->Context = nullptr;
  return device == nullptr ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS;
}

const KSFILTER_DISPATCH g_CaptureFilterDispatch = {CaptureFilter_Create, Filter_Close, nullptr, nullptr};
const KSFILTER_DISPATCH g_PinlessFilterDispatch = {PinlessFilter_Create, Filter_Close, nullptr, nullptr};
