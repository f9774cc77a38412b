// The driver-wide table of started boards, by start order number. Walkers run under the table's
// lock, so a board cannot leave (Stop, Remove) while another board's request works on it.
#pragma once

#include "driver/core/device.h"

constexpr ULONG kDeviceTableSize = 16;

void InitializeDeviceTable();
void RegisterStartedDevice(CDevice* Device);
// Idempotent; waits for a walk in progress.
void UnregisterDevice(CDevice* Device);

// Calls Visit for every started board whose start order number lies in [First, First + Count),
// under the table's lock, in number order.
template <typename Visitor>
void ForEachStartedDevice(ULONG First, ULONG Count, Visitor&& Visit);

// The table itself, for the template above.
struct DeviceTable {
  KSEMAPHORE Lock;
  CDevice* Devices[kDeviceTableSize];
};
extern DeviceTable g_DeviceTable;

template <typename Visitor>
void ForEachStartedDevice(ULONG First, ULONG Count, Visitor&& Visit) {
  KeWaitForSingleObject(&g_DeviceTable.Lock, Executive, KernelMode, FALSE, nullptr);
  for (CDevice* device : g_DeviceTable.Devices) {
    if (device == nullptr) continue;
    const ULONG number = device->m_nDeviceNumber;
    if (number >= First && number - First < Count) Visit(device);
  }
  KeReleaseSemaphore(&g_DeviceTable.Lock, 0, 1, FALSE);
}
