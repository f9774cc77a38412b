// A filter factory: one filter descriptor published as a device interface per category under the
// descriptor's reference GUID.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/ks/object_bag.h"
#include "platform/ks/object_header.h"

namespace ksim::ks {

class FilterFactoryImpl {
 public:
  FilterFactoryImpl(DeviceImpl* device, const KSFILTER_DESCRIPTOR* descriptor, std::u16string reference);
  ~FilterFactoryImpl();
  FilterFactoryImpl(const FilterFactoryImpl&) = delete;
  FilterFactoryImpl& operator=(const FilterFactoryImpl&) = delete;

  PKSFILTERFACTORY ks() { return &embedded_.object; }
  DeviceImpl* device() const { return device_; }
  const std::u16string& reference() const { return reference_; }

  NTSTATUS RegisterInterfaces();
  void SetInterfacesEnabled(bool enabled);

  void AddFilter(FilterImpl* filter);
  void RemoveFilter(FilterImpl* filter);
  // Pins of this id on all filters of the factory.
  ULONG GlobalPinCount(ULONG pin_id);

 private:
  Embedded<KSFILTERFACTORY> embedded_;
  DeviceImpl* device_;
  std::u16string reference_;
  ObjectBag bag_;
  std::vector<std::uint64_t> interfaces_;
  std::mutex filters_mutex_;
  std::vector<FilterImpl*> filters_;
};

}  // namespace ksim::ks
