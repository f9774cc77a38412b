/*
 * Implements IRP stack handling, device objects and DMA adapters as plain heap objects. An IRP
 * starts with CurrentLocation one past its last stack location. IoCallDriver steps down one
 * location, records the device there and calls the driver's dispatch routine for that location's
 * major function. Live devices and adapters are each counted in an atomic that tests can read.
 */
#include "platform/kernel/io.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/fault_injection.h"
#include "platform/kernel/irql.h"

namespace {

std::atomic<std::size_t> g_live_devices{0};
std::atomic<std::size_t> g_dma_adapters{0};

void PutAdapter(PDMA_ADAPTER adapter) {
  delete adapter;
  g_dma_adapters.fetch_sub(1);
}

DMA_OPERATIONS g_dma_operations{sizeof(DMA_OPERATIONS), &PutAdapter};

}  // namespace

// CurrentLocation is one-based, so the current location is Stack[CurrentLocation - 1]. With
// StackSize 2 the IRP starts at 3; the first IoCallDriver moves to 2 and uses Stack[1], the next
// uses Stack[0], and a third bug-checks.
PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP Irp) { return &Irp->Stack[Irp->CurrentLocation - 1]; }
PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP Irp) { return &Irp->Stack[Irp->CurrentLocation - 2]; }
// Undoes the step IoCallDriver will take, so the next driver reuses this same location.
void IoSkipCurrentIrpStackLocation(PIRP Irp) { ++Irp->CurrentLocation; }
void IoCopyCurrentIrpStackLocationToNext(PIRP Irp) {
  *IoGetNextIrpStackLocation(Irp) = *IoGetCurrentIrpStackLocation(Irp);
}
void IoMarkIrpPending(PIRP Irp) { Irp->PendingReturned = TRUE; }

PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN) {
  // Sizes outside 1..kMaxIrpStack give null.
  if (StackSize < 1 || StackSize > kMaxIrpStack) return nullptr;
  auto* irp = new IRP{};
  irp->StackCount = StackSize;
  irp->CurrentLocation = static_cast<CCHAR>(StackSize + 1);
  InitializeListHead(&irp->ListEntry);
  return irp;
}

void IoFreeIrp(PIRP Irp) { delete Irp; }

NTSTATUS IoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  --Irp->CurrentLocation;
  if (Irp->CurrentLocation < 1) ksim::VerifierBugCheck("NO_MORE_IRP_STACK_LOCATIONS", "IoCallDriver");
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
  stack->DeviceObject = DeviceObject;
  PDRIVER_DISPATCH dispatch = DeviceObject->DriverObject->MajorFunction[stack->MajorFunction];
  // With no dispatch routine, the status is set in the IRP and returned, and the IRP is not
  // completed.
  if (dispatch == nullptr) {
    Irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  return dispatch(DeviceObject, Irp);
}

// Completion checks here that the status is final and bug-checks on STATUS_PENDING.
void IoCompleteRequest(PIRP Irp, CCHAR) {
  if (Irp->IoStatus.Status == STATUS_PENDING) {
    ksim::VerifierBugCheck("IRP_COMPLETED_WITH_PENDING", "IoCompleteRequest with STATUS_PENDING");
  }
}

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING, ULONG DeviceType,
                        ULONG DeviceCharacteristics, BOOLEAN, PDEVICE_OBJECT* DeviceObject) {
  ksim::RequireBelowDispatch("IoCreateDevice");
  *DeviceObject = nullptr;
  if (ksim::ShouldFail("IoCreateDevice")) return STATUS_INSUFFICIENT_RESOURCES;
  auto* device = new DEVICE_OBJECT{};
  device->Type = 3;
  device->Size = sizeof(DEVICE_OBJECT);
  device->DriverObject = DriverObject;
  device->DeviceType = DeviceType;
  device->Characteristics = DeviceCharacteristics;
  device->Flags = DO_DEVICE_INITIALIZING;
  device->StackSize = 1;
  if (DeviceExtensionSize != 0) {
    device->DeviceExtension = std::calloc(1, DeviceExtensionSize);
  }
  if (DriverObject != nullptr) {
    // New devices go to the head of the driver's list, and the extension from calloc is
    // zero-filled.
    device->NextDevice = DriverObject->DeviceObject;
    DriverObject->DeviceObject = device;
  }
  g_live_devices.fetch_add(1);
  *DeviceObject = device;
  return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
  PDRIVER_OBJECT driver = DeviceObject->DriverObject;
  if (driver != nullptr) {
    // Walks pointers to the links, so the head and an inner node are unlinked the same way. A
    // device not in the list is just freed.
    for (PDEVICE_OBJECT* link = &driver->DeviceObject; *link != nullptr; link = &(*link)->NextDevice) {
      if (*link == DeviceObject) {
        *link = DeviceObject->NextDevice;
        break;
      }
    }
  }
  std::free(DeviceObject->DeviceExtension);
  delete DeviceObject;
  g_live_devices.fetch_sub(1);
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice) {
  PDEVICE_OBJECT top = TargetDevice;
  while (top->AttachedDevice != nullptr) top = top->AttachedDevice;
  top->AttachedDevice = SourceDevice;
  // The source needs one more stack location than the top of the target's stack, and that top
  // device is what is returned.
  SourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
  return top;
}

void IoDetachDevice(PDEVICE_OBJECT TargetDevice) { TargetDevice->AttachedDevice = nullptr; }

PDMA_ADAPTER IoGetDmaAdapter(PDEVICE_OBJECT PhysicalDeviceObject, PDEVICE_DESCRIPTION DeviceDescription,
                             PULONG NumberOfMapRegisters) {
  ksim::RequireBelowDispatch("IoGetDmaAdapter");
  if (PhysicalDeviceObject == nullptr || DeviceDescription == nullptr || NumberOfMapRegisters == nullptr) {
    return nullptr;
  }
  if (ksim::ShouldFail("IoGetDmaAdapter")) return nullptr;
  if (!DeviceDescription->Master) return nullptr;  // the machine has no system DMA controller
  // MaximumLength 0x10000 gives 0x10 + 1 = 17 map registers, and 0xFF000 or more reaches the cap
  // of 256. The adapter is freed through PutAdapter in its operations table, which lowers the
  // count.
  auto* adapter = new DMA_ADAPTER{1, sizeof(DMA_ADAPTER), &g_dma_operations};
  // One map register per page of the largest transfer, capped as a real HAL would.
  ULONG pages = DeviceDescription->MaximumLength / 0x1000 + 1;
  *NumberOfMapRegisters = pages < 256 ? pages : 256;
  g_dma_adapters.fetch_add(1);
  return adapter;
}

namespace ksim {
std::size_t OutstandingDmaAdapters() { return g_dma_adapters.load(); }
std::size_t LiveDeviceObjects() { return g_live_devices.load(); }
}  // namespace ksim
