// Relations between kernel-streaming objects, and the objects behind a request.
#include "platform/ks/device.h"
#include "platform/ks/filter.h"
#include "platform/ks/filter_factory.h"
#include "platform/ks/ks_api.h"
#include "platform/ks/pin.h"

namespace {

using namespace ksim::ks;

// The object lives behind the FsContext of the request's current file object. The magic check
// turns a context that is not an object header into null instead of a misread.
ObjectHeader* HeaderOfIrp(PIRP irp) {
  if (irp == nullptr) return nullptr;
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (file == nullptr || file->FsContext == nullptr) return nullptr;
  auto* header = static_cast<ObjectHeader*>(file->FsContext);
  return header->magic == kObjectMagic ? header : nullptr;
}

}  // namespace

// Climbs owners to the device: a pin through its filter, and a stream pointer through its pin and
// that pin's filter. A kind not listed falls through to the null return.
PKSDEVICE KsGetDevice(PVOID Object) {
  ObjectHeader* header = HeaderOf(Object, "KsGetDevice");
  switch (header->kind) {
    case ObjectKind::kDevice: return static_cast<DeviceImpl*>(header->owner)->ks();
    case ObjectKind::kFilterFactory: return static_cast<FilterFactoryImpl*>(header->owner)->device()->ks();
    case ObjectKind::kFilter: return static_cast<FilterImpl*>(header->owner)->device()->ks();
    case ObjectKind::kPin: return static_cast<PinImpl*>(header->owner)->filter()->device()->ks();
    case ObjectKind::kStreamPointer:
      return static_cast<StreamPointerImpl*>(header->owner)->pin->filter()->device()->ks();
  }
  return nullptr;
}

// Device and stream pointer fall to the default case and get null.
PVOID KsGetParent(PVOID Object) {
  ObjectHeader* header = HeaderOf(Object, "KsGetParent");
  switch (header->kind) {
    case ObjectKind::kFilterFactory: return static_cast<FilterFactoryImpl*>(header->owner)->device()->ks();
    case ObjectKind::kFilter: return static_cast<FilterImpl*>(header->owner)->factory()->ks();
    case ObjectKind::kPin: return static_cast<PinImpl*>(header->owner)->filter()->ks();
    default: return nullptr;
  }
}

// A request on a pin's file object yields that pin's parent filter. A header of any other kind
// gets null.
PKSFILTER KsGetFilterFromIrp(PIRP Irp) {
  ObjectHeader* header = HeaderOfIrp(Irp);
  if (header == nullptr) return nullptr;
  if (header->kind == ObjectKind::kFilter) return static_cast<FilterImpl*>(header->owner)->ks();
  if (header->kind == ObjectKind::kPin) return static_cast<PinImpl*>(header->owner)->filter()->ks();
  return nullptr;
}

// Null unless the request's file object belongs to a pin, even when it belongs to a filter.
PKSPIN KsGetPinFromIrp(PIRP Irp) {
  ObjectHeader* header = HeaderOfIrp(Irp);
  if (header == nullptr || header->kind != ObjectKind::kPin) return nullptr;
  return static_cast<PinImpl*>(header->owner)->ks();
}
