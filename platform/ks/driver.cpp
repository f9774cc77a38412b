// Driver initialisation: the class driver takes over AddDevice and the Plug and Play and power
// dispatch of the minidriver's driver object.
#include <map>
#include <mutex>

#include "platform/kernel/io.h"
#include "platform/ks/device.h"
#include "platform/ks/ks_api.h"

namespace ksim::ks {
// Defined elsewhere in the class driver; KsInitializeDriver installs these three into every driver
// object it is given.
NTSTATUS DispatchPnp(PDEVICE_OBJECT device_object, PIRP irp);
NTSTATUS DispatchPower(PDEVICE_OBJECT device_object, PIRP irp);
NTSTATUS DispatchUnsupported(PDEVICE_OBJECT device_object, PIRP irp);
}  // namespace ksim::ks

namespace {

// Guards g_drivers, which KsInitializeDriver writes and KsAddDevice reads through
// DescriptorOfDriver.
std::mutex g_drivers_mutex;
std::map<PDRIVER_OBJECT, const KSDEVICE_DESCRIPTOR*> g_drivers;

// Gives nullptr for a driver object that never passed through KsInitializeDriver.
const KSDEVICE_DESCRIPTOR* DescriptorOfDriver(PDRIVER_OBJECT driver) {
  std::lock_guard<std::mutex> lock(g_drivers_mutex);
  auto it = g_drivers.find(driver);
  return it == g_drivers.end() ? nullptr : it->second;
}

}  // namespace

NTSTATUS KsInitializeDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING, const KSDEVICE_DESCRIPTOR* Descriptor) {
  if (DriverObject == nullptr || DriverObject->DriverExtension == nullptr) return STATUS_INVALID_PARAMETER;
  {
    std::lock_guard<std::mutex> lock(g_drivers_mutex);
    // A second call for the same driver object replaces the descriptor recorded before.
    g_drivers[DriverObject] = Descriptor;
  }
  DriverObject->DriverExtension->AddDevice = &KsAddDevice;
  DriverObject->MajorFunction[IRP_MJ_PNP] = &ksim::ks::DispatchPnp;
  DriverObject->MajorFunction[IRP_MJ_POWER] = &ksim::ks::DispatchPower;
  // Applications reach filters and pins through the door, not through these.
  DriverObject->MajorFunction[IRP_MJ_CREATE] = &ksim::ks::DispatchUnsupported;
  DriverObject->MajorFunction[IRP_MJ_CLOSE] = &ksim::ks::DispatchUnsupported;
  DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &ksim::ks::DispatchUnsupported;
  return STATUS_SUCCESS;
}

NTSTATUS KsAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject) {
  const KSDEVICE_DESCRIPTOR* descriptor = DescriptorOfDriver(DriverObject);
  PDEVICE_OBJECT fdo = nullptr;
  // The extension is one pointer wide: it holds the DeviceImpl pointer stored just below.
  NTSTATUS status = IoCreateDevice(DriverObject, sizeof(void*), nullptr, FILE_DEVICE_KS, FILE_DEVICE_SECURE_OPEN,
                                   FALSE, &fdo);
  if (!NT_SUCCESS(status)) return status;
  PDEVICE_OBJECT next = IoAttachDeviceToDeviceStack(fdo, PhysicalDeviceObject);
  auto* device = new ksim::ks::DeviceImpl(descriptor, fdo, PhysicalDeviceObject, next);
  *static_cast<ksim::ks::DeviceImpl**>(fdo->DeviceExtension) = device;
  // Cleared before Add runs, so the device object already counts as initialised while the
  // minidriver's add handling runs.
  fdo->Flags &= ~DO_DEVICE_INITIALIZING;
  status = device->Add();
  // A failed Add is undone in reverse order (detach from the stack, free the DeviceImpl, delete
  // the device object), and Add's status goes back to the PnP caller.
  if (!NT_SUCCESS(status)) {
    IoDetachDevice(next);
    delete device;
    IoDeleteDevice(fdo);
  }
  return status;
}

PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT FunctionalDeviceObject) {
  ksim::ks::DeviceImpl* device = ksim::ks::DeviceImpl::FromFdo(FunctionalDeviceObject);
  return device != nullptr ? device->ks() : nullptr;
}
