/*
 * Keeps up to 16 started boards behind a semaphore of one, so adding, removing and walking the
 * table, all at passive level, exclude one another.
 */
#include "driver/core/device_table.h"

DeviceTable g_DeviceTable;

void InitializeDeviceTable() {
  KeInitializeSemaphore(&g_DeviceTable.Lock, 1, 1);
  for (CDevice*& device : g_DeviceTable.Devices) device = nullptr;
}

void RegisterStartedDevice(CDevice* Device) {
  KeWaitForSingleObject(&g_DeviceTable.Lock, Executive, KernelMode, FALSE, nullptr);
  for (CDevice*& slot : g_DeviceTable.Devices) {
    // Registering the same device again keeps a single entry; when the table is full the device is
    // not recorded.
    if (slot == nullptr || slot == Device) {
      slot = Device;
      break;
    }
  }
  KeReleaseSemaphore(&g_DeviceTable.Lock, 0, 1, FALSE);
}

void UnregisterDevice(CDevice* Device) {
  KeWaitForSingleObject(&g_DeviceTable.Lock, Executive, KernelMode, FALSE, nullptr);
  for (CDevice*& slot : g_DeviceTable.Devices) {
    // Clears every matching entry and changes nothing if the device is absent.
    if (slot == Device) slot = nullptr;
  }
  KeReleaseSemaphore(&g_DeviceTable.Lock, 0, 1, FALSE);
}
