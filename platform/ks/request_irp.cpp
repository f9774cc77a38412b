#include "platform/ks/request_irp.h"

namespace ksim::ks {

RequestIrp::RequestIrp(PDEVICE_OBJECT device, PFILE_OBJECT file, UCHAR major) : irp_(IoAllocateIrp(1, FALSE)) {
  irp_->CurrentLocation = 1;  // the one location is the current one, as on arrival at the driver
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp_);
  stack->MajorFunction = major;
  stack->DeviceObject = device;
  stack->FileObject = file;
  irp_->IoStatus.Status = STATUS_SUCCESS;
  irp_->IoStatus.Information = 0;
}

RequestIrp::~RequestIrp() { IoFreeIrp(irp_); }

}  // namespace ksim::ks
