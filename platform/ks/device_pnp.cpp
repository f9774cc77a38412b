// The Plug and Play and power dispatch the class driver installs in the minidriver's driver
// object: each request is passed to the bus driver below in the order Windows does, and the
// minidriver's device dispatch routine is called for it.
#include "platform/ks/device.h"
#include "platform/ks/ks_api.h"

namespace ksim::ks {

namespace {

// Hands the IRP to the next device object with a copy of this stack location. It then restores
// CurrentLocation so that the caller, and any device routine it calls afterwards, still read this
// driver's stack location. A STATUS_PENDING answer is replaced by the status the IRP holds when
// IoCallDriver returns.
NTSTATUS ForwardToLower(DeviceImpl* device, PIRP irp) {
  CCHAR location = irp->CurrentLocation;
  IoCopyCurrentIrpStackLocationToNext(irp);
  NTSTATUS status = IoCallDriver(device->ks()->NextDeviceObject, irp);
  if (status == STATUS_PENDING) status = irp->IoStatus.Status;
  irp->CurrentLocation = location;
  return status;
}

// Stores the status in the IRP and returns it; nothing more is done with the IRP here.
NTSTATUS Finish(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  return status;
}

}  // namespace

NTSTATUS DispatchUnsupported(PDEVICE_OBJECT, PIRP irp) { return Finish(irp, STATUS_INVALID_DEVICE_REQUEST); }

NTSTATUS DispatchPnp(PDEVICE_OBJECT device_object, PIRP irp) {
  DeviceImpl* device = DeviceImpl::FromFdo(device_object);
  // A device object for which FromFdo gives no DeviceImpl is refused without being passed down.
  if (device == nullptr) return Finish(irp, STATUS_INVALID_DEVICE_REQUEST);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = STATUS_SUCCESS;
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
      // The bus starts first.
      status = ForwardToLower(device, irp);
      if (NT_SUCCESS(status)) status = device->Start(irp);
      return Finish(irp, status);
    case IRP_MN_QUERY_STOP_DEVICE:
      // The device agrees first (it is busy while a filter is open). Only an agreed query reaches
      // the bus, and the answer is the device's status, not the bus's.
      status = device->QueryStop(irp);
      if (NT_SUCCESS(status)) ForwardToLower(device, irp);
      return Finish(irp, status);
    case IRP_MN_CANCEL_STOP_DEVICE:
      // A cancel undoes the query in reverse order: the bus first, then the device leaves its
      // pending state.
      ForwardToLower(device, irp);
      device->CancelStop(irp);
      return Finish(irp, STATUS_SUCCESS);
    case IRP_MN_STOP_DEVICE:
      // Stop and surprise removal reach the device before the bus, the reverse of start.
      device->Stop(irp);
      ForwardToLower(device, irp);
      return Finish(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_REMOVE_DEVICE:
      status = device->QueryRemove(irp);
      if (NT_SUCCESS(status)) ForwardToLower(device, irp);
      return Finish(irp, status);
    case IRP_MN_CANCEL_REMOVE_DEVICE:
      ForwardToLower(device, irp);
      device->CancelRemove(irp);
      return Finish(irp, STATUS_SUCCESS);
    case IRP_MN_SURPRISE_REMOVAL:
      device->SurpriseRemoval(irp);
      ForwardToLower(device, irp);
      return Finish(irp, STATUS_SUCCESS);
    case IRP_MN_REMOVE_DEVICE: {
      device->Remove(irp);
      ForwardToLower(device, irp);
      // NextDeviceObject lives in the KSDEVICE that the DeviceImpl embeds, so it is read before
      // the delete.
      PDEVICE_OBJECT next = device->ks()->NextDeviceObject;
      delete device;
      IoDetachDevice(next);
      IoDeleteDevice(device_object);
      return Finish(irp, STATUS_SUCCESS);
    }
    case IRP_MN_QUERY_CAPABILITIES:
      // The bus fills the capabilities in; the minidriver may adjust them.
      status = ForwardToLower(device, irp);
      if (NT_SUCCESS(status)) status = device->QueryCapabilities(irp, stack->Parameters.DeviceCapabilities.Capabilities);
      return Finish(irp, status);
    default:
      // Anything else goes to the bus unchanged, and the bus's status is the answer.
      return Finish(irp, ForwardToLower(device, irp));
  }
}

NTSTATUS DispatchPower(PDEVICE_OBJECT device_object, PIRP irp) {
  DeviceImpl* device = DeviceImpl::FromFdo(device_object);
  if (device == nullptr) return Finish(irp, STATUS_INVALID_DEVICE_REQUEST);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = STATUS_SUCCESS;
  // A system power state is only recorded in the KSDEVICE before it goes down; the minidriver
  // routine is not called.
  if (stack->Parameters.Power.Type == SystemPowerState) {
    if (stack->MinorFunction == IRP_MN_SET_POWER) device->SetSystemPower(stack->Parameters.Power.State.SystemState);
    return Finish(irp, ForwardToLower(device, irp));
  }
  DEVICE_POWER_STATE to = stack->Parameters.Power.State.DeviceState;
  switch (stack->MinorFunction) {
    case IRP_MN_QUERY_POWER:
      // The device may refuse a device power query before the bus sees it.
      status = device->QueryPower(irp, to);
      if (NT_SUCCESS(status)) status = ForwardToLower(device, irp);
      return Finish(irp, status);
    case IRP_MN_SET_POWER:
      // Device power states rise in value as power falls. Going from D3 to D0 compares D0 < D3 and
      // counts as powering up; powering down tells the device before the bus.
      if (to < device->ks()->DevicePowerState) {
        // Powering up: the bus first.
        status = ForwardToLower(device, irp);
        device->SetPower(irp, to);
      } else {
        device->SetPower(irp, to);
        status = ForwardToLower(device, irp);
      }
      return Finish(irp, status);
    default:
      return Finish(irp, ForwardToLower(device, irp));
  }
}

}  // namespace ksim::ks
