#include "platform/kernel/io_registry.h"

#include <string>
#include <string_view>

#include "platform/kernel/fault_injection.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/registry/registry.h"

namespace {

std::u16string Decimal(std::uint32_t value, int width) {
  std::u16string digits;
  do {
    digits.push_back(static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  while (static_cast<int>(digits.size()) < width) digits.push_back(u'0');
  return {digits.rbegin(), digits.rend()};
}

std::u16string DeviceKeyPath(const ksim::DeviceNode& node) {
  return u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\PCI\\BUS_" + Decimal(node.bus_number, 2) +
         u"&DEV_" + Decimal(node.device_number, 2) + u"\\Device Parameters";
}

// The media class: where Plug and Play keeps capture drivers' software keys.
void AssignDriverKeyPath(std::uint32_t instance, std::u16string* path) {
  constexpr std::u16string_view kMediaClass =
      u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\";
  path->assign(kMediaClass).append(Decimal(instance, 4));
}

}  // namespace

namespace ksim {
std::u16string DriverKeyPath(std::uint32_t instance) {
  std::u16string path;
  AssignDriverKeyPath(instance, &path);
  return path;
}
}  // namespace ksim

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType, ACCESS_MASK,
                                 PHANDLE DeviceRegKey) {
  ksim::RequireBelowDispatch("IoOpenDeviceRegistryKey");
  if (DeviceRegKey == nullptr) return STATUS_INVALID_PARAMETER;
  *DeviceRegKey = nullptr;
  const ksim::DeviceNode* node = ksim::NodeOfPhysicalDevice(DeviceObject);
  if (node == nullptr) return STATUS_INVALID_DEVICE_REQUEST;  // only physical device objects have keys
  if (ksim::ShouldFail("IoOpenDeviceRegistryKey")) return STATUS_OBJECT_NAME_NOT_FOUND;
  // A driver opens its key once for every value it saves: the path is built in a buffer kept by
  // the thread rather than allocated each time.
  thread_local std::u16string path;
  if (DevInstKeyType & PLUGPLAY_REGKEY_DRIVER) {
    AssignDriverKeyPath(node->instance, &path);
  } else if (DevInstKeyType & PLUGPLAY_REGKEY_DEVICE) {
    path = DeviceKeyPath(*node);
  } else {
    return STATUS_INVALID_PARAMETER;
  }
  return ksim::OpenRegistryKeyByPath(path, DeviceRegKey, true);
}
