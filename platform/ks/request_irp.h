// The IRP the class driver hands to a minidriver routine (Create, Close, a property handler,
// an intersect handler), so that KsGetFilterFromIrp and KsGetPinFromIrp find the object.
#pragma once

#include "platform/kernel/io.h"

namespace ksim::ks {

class RequestIrp {
 public:
  RequestIrp(PDEVICE_OBJECT device, PFILE_OBJECT file, UCHAR major);
  ~RequestIrp();
  RequestIrp(const RequestIrp&) = delete;
  RequestIrp& operator=(const RequestIrp&) = delete;

  PIRP get() { return irp_; }
  PIO_STACK_LOCATION stack() { return IoGetCurrentIrpStackLocation(irp_); }

 private:
  PIRP irp_;
};

}  // namespace ksim::ks
