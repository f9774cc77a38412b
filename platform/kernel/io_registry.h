// The per-device registry keys that Plug and Play creates for a device.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/io.h"

constexpr ULONG PLUGPLAY_REGKEY_DEVICE = 1;
constexpr ULONG PLUGPLAY_REGKEY_DRIVER = 2;
constexpr ULONG PLUGPLAY_REGKEY_CURRENT_HWPROFILE = 4;

// Opens the device's hardware key or its driver (software) key, creating it on first use.
NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType, ACCESS_MASK DesiredAccess,
                                 PHANDLE DeviceRegKey);

namespace ksim {
// The path of a device's driver key, for tests and tools that inspect or preset its values.
std::u16string DriverKeyPath(std::uint32_t instance);
}  // namespace ksim
