// Device interfaces of the machine and opening a filter through one.
#include "platform/ks/guid_text.h"
#include "platform/ks/user/client.h"
#include "platform/ks/user/ks_user.h"

namespace ksuser {

using ksim::ks::door::Operation;
using ksim::ks::door::Request;

std::vector<DeviceInterface> EnumerateDeviceInterfaces(const GUID& category) {
  Request request;
  request.operation = Operation::kEnumerateInterfaces;
  request.category = category;
  std::vector<DeviceInterface> interfaces;
  // All interfaces come from one kEnumerateInterfaces call, and each record is copied field by
  // field.
  for (auto& record : client::Call(std::move(request)).interfaces) {
    DeviceInterface found;
    found.path = record.path;
    found.category = record.category;
    found.reference = record.reference;
    // `has_reference_guid` is false when the reference text does not parse as a GUID.
    found.has_reference_guid = ksim::ks::GuidFromText(record.reference, &found.reference_guid);
    found.pin_directions = record.pin_directions;
    found.mediums = record.mediums;
    interfaces.push_back(std::move(found));
  }
  return interfaces;
}

// Enumerates again on every call and returns the first match. Interfaces whose reference text did
// not parse never match.
std::optional<DeviceInterface> FindDeviceInterface(const GUID& category, const GUID& reference_guid) {
  for (DeviceInterface& found : EnumerateDeviceInterfaces(category)) {
    if (found.has_reference_guid && found.reference_guid == reference_guid) return found;
  }
  return std::nullopt;
}

DWORD OpenDevice(const std::u16string& path, HANDLE* handle) {
  if (handle == nullptr) return ERROR_INVALID_PARAMETER;
  *handle = nullptr;
  Request request;
  request.operation = Operation::kOpen;
  request.path = path;
  auto reply = client::Call(std::move(request));
  if (NT_SUCCESS(reply.status)) *handle = client::ToHandle(reply.handle);
  return NtStatusToWin32(reply.status);
}

}  // namespace ksuser
