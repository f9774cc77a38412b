/*
 * Filter factories: each publishes one filter descriptor as device interfaces and tracks the
 * filters opened from it. The constructor takes the device's context; RegisterInterfaces adds one
 * registry entry per descriptor category and keeps the ids so SetInterfacesEnabled and the
 * destructor can reach them. Filters add and remove themselves on create and destroy. Below are
 * the KS calls for creating, deleting and switching factories, and for pin-less interface
 * registration, which goes straight to the registry with no factory behind it.
 */
#include "platform/ks/filter_factory.h"

#include <algorithm>

#include "platform/ks/device.h"
#include "platform/ks/filter.h"
#include "platform/ks/guid_text.h"
#include "platform/ks/interface_registry.h"
#include "platform/ks/ks_api.h"
#include "platform/ks/live_objects.h"

namespace ksim::ks {

FilterFactoryImpl::FilterFactoryImpl(DeviceImpl* device, const KSFILTER_DESCRIPTOR* descriptor,
                                     std::u16string reference)
    : device_(device), reference_(std::move(reference)) {
  InitializeEmbedded(embedded_, ObjectKind::kFilterFactory, this);
  embedded_.object.FilterDescriptor = descriptor;
  embedded_.object.Bag = bag_.handle();
  embedded_.object.Context = device->ks()->Context;
  CountCreated(LiveKind::kFilterFactory);
}

FilterFactoryImpl::~FilterFactoryImpl() {
  // Unregistering first removes the factory's paths from enumeration and opening before its bag is
  // emptied.
  for (std::uint64_t id : interfaces_) InterfaceRegistry::Instance().Unregister(id);
  bag_.Empty();
  CountDestroyed(LiveKind::kFilterFactory);
}

NTSTATUS FilterFactoryImpl::RegisterInterfaces() {
  const KSFILTER_DESCRIPTOR* descriptor = embedded_.object.FilterDescriptor;
  for (ULONG i = 0; i < descriptor->CategoriesCount; ++i) {
    InterfaceEntry entry;
    entry.category = descriptor->Categories[i];
    entry.reference = reference_;
    // Path is the instance path, '#', the lower-case braced category, a backslash and the
    // reference string; each category gets its own path, all sharing the reference.
    entry.path = device_->InstancePath() + u"#" + GuidToText(entry.category) + u"\\" + reference_;
    entry.device = device_;
    entry.factory = this;
    // An interface starts enabled only if the device has already started; later changes come
    // through SetInterfacesEnabled.
    entry.enabled = device_->ks()->Started != FALSE;
    interfaces_.push_back(InterfaceRegistry::Instance().Register(std::move(entry)));
  }
  // Reports success in every case, including a descriptor with no categories, which registers
  // nothing.
  return STATUS_SUCCESS;
}

void FilterFactoryImpl::SetInterfacesEnabled(bool enabled) {
  for (std::uint64_t id : interfaces_) InterfaceRegistry::Instance().SetEnabled(id, enabled);
}

void FilterFactoryImpl::AddFilter(FilterImpl* filter) {
  std::lock_guard<std::mutex> lock(filters_mutex_);
  filters_.push_back(filter);
}

void FilterFactoryImpl::RemoveFilter(FilterImpl* filter) {
  std::lock_guard<std::mutex> lock(filters_mutex_);
  filters_.erase(std::remove(filters_.begin(), filters_.end(), filter), filters_.end());
}

ULONG FilterFactoryImpl::GlobalPinCount(ULONG pin_id) {
  std::lock_guard<std::mutex> lock(filters_mutex_);
  ULONG count = 0;
  // Takes filters_mutex_ and then each filter's pins mutex, in that order.
  for (FilterImpl* filter : filters_) count += filter->PinCount(pin_id);
  return count;
}

}  // namespace ksim::ks

using ksim::ks::DeviceImpl;

NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor, PCWSTR RefString,
                               PSECURITY_DESCRIPTOR, ULONG, PFNKSFILTERFACTORYPOWER, PFNKSFILTERFACTORYPOWER,
                               PKSFILTERFACTORY* FilterFactory) {
  DeviceImpl* device = DeviceImpl::FromFdo(DeviceObject);
  if (device == nullptr) return STATUS_INVALID_PARAMETER;
  return device->CreateFilterFactory(Descriptor, RefString, FilterFactory);
}

NTSTATUS KsDeleteFilterFactory(PKSFILTERFACTORY FilterFactory) {
  ksim::ks::ObjectHeader* header = ksim::ks::HeaderOf(FilterFactory, "KsDeleteFilterFactory");
  // The header's owner is the FilterFactoryImpl that embedded the object.
  auto* factory = static_cast<ksim::ks::FilterFactoryImpl*>(header->owner);
  factory->device()->DeleteFilterFactory(factory);
  return STATUS_SUCCESS;
}

NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY FilterFactory, BOOLEAN NewState) {
  ksim::ks::ObjectHeader* header = ksim::ks::HeaderOf(FilterFactory, "KsFilterFactorySetDeviceClassesState");
  static_cast<ksim::ks::FilterFactoryImpl*>(header->owner)->SetInterfacesEnabled(NewState != FALSE);
  return STATUS_SUCCESS;
}

NTSTATUS KsRegisterFilterWithNoKSPins(PDEVICE_OBJECT DeviceObject, const GUID* InterfaceClassGUID, ULONG PinCount,
                                      BOOL* PinDirection, KSPIN_MEDIUM* MediumList, GUID*) {
  if (DeviceObject == nullptr || InterfaceClassGUID == nullptr) return STATUS_INVALID_PARAMETER;
  // With zero pins the direction and medium arrays may be null; any other count needs both.
  if (PinCount != 0 && (PinDirection == nullptr || MediumList == nullptr)) return STATUS_INVALID_PARAMETER;
  // Registered under the physical device object: find the device whose stack it heads.
  DeviceImpl* device = nullptr;
  // Walks up the stack from the object passed in and stops at the first object that is a
  // class-driver functional device object.
  for (PDEVICE_OBJECT d = DeviceObject->AttachedDevice; d != nullptr && device == nullptr; d = d->AttachedDevice) {
    device = DeviceImpl::FromFdo(d);
  }
  // Falls back to the passed object itself when nothing above it is such a device.
  if (device == nullptr) device = DeviceImpl::FromFdo(DeviceObject);
  if (device == nullptr) return STATUS_INVALID_PARAMETER;
  ksim::ks::InterfaceEntry entry;
  entry.category = *InterfaceClassGUID;
  // No reference part, so a second call for the same device and category replaces the first
  // registration rather than adding one.
  entry.path = device->InstancePath() + u"#" + ksim::ks::GuidToText(entry.category);
  entry.device = device;
  // Both arrays are copied, PinCount entries each, so the caller's arrays need not outlive the
  // call.
  entry.pin_directions.assign(PinDirection, PinDirection + PinCount);
  entry.mediums.assign(MediumList, MediumList + PinCount);
  device->AddPinlessInterface(ksim::ks::InterfaceRegistry::Instance().RegisterOrReplace(std::move(entry)));
  return STATUS_SUCCESS;
}
