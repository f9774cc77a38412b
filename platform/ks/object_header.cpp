/*
 * Maps a public kernel-streaming pointer back to the header stored just before it, and through the
 * header to the owning class-driver object. It bug-checks with a named code and a message when the
 * pointer is null, lacks the magic value or is of the wrong kind. The static asserts hold the
 * layout that the pointer arithmetic depends on.
 */
#include "platform/ks/object_header.h"

#include <cstdio>

#include "platform/kernel/bugcheck.h"

namespace ksim::ks {

namespace {

// Checks the kind only after HeaderOf has checked the magic; the message names the caller and the
// kind actually found.
void* OwnerOfKind(const void* object, ObjectKind kind, const char* caller) {
  ObjectHeader* header = HeaderOf(object, caller);
  if (header->kind != kind) {
    char detail[160];
    std::snprintf(detail, sizeof detail, "%s given a kernel-streaming object of another kind (%u)", caller,
                  static_cast<unsigned>(header->kind));
    VerifierBugCheck("KERNEL_STREAMING_OBJECT_MISMATCH", detail);
  }
  return header->owner;
}

}  // namespace

ObjectHeader* HeaderOf(const void* object, const char* caller) {
  if (object == nullptr) {
    char detail[160];
    std::snprintf(detail, sizeof detail, "%s given a null kernel-streaming object", caller);
    VerifierBugCheck("KERNEL_STREAMING_NULL_OBJECT", detail);
  }
  // The public object sits directly after the header in Embedded, and the static asserts below
  // prove that offset, so stepping back by the header's size reaches the header.
  auto* header = reinterpret_cast<ObjectHeader*>(const_cast<char*>(static_cast<const char*>(object)) -
                                                 sizeof(ObjectHeader));
  if (header->magic != kObjectMagic) {
    char detail[160];
    std::snprintf(detail, sizeof detail, "%s given %p, which is no kernel-streaming object", caller, object);
    VerifierBugCheck("KERNEL_STREAMING_BAD_OBJECT", detail);
  }
  return header;
}

DeviceImpl* DeviceOf(const void* object, const char* caller) {
  return static_cast<DeviceImpl*>(OwnerOfKind(object, ObjectKind::kDevice, caller));
}
FilterImpl* FilterOf(const void* object, const char* caller) {
  return static_cast<FilterImpl*>(OwnerOfKind(object, ObjectKind::kFilter, caller));
}
PinImpl* PinOf(const void* object, const char* caller) {
  return static_cast<PinImpl*>(OwnerOfKind(object, ObjectKind::kPin, caller));
}
StreamPointerImpl* StreamPointerOf(const void* object, const char* caller) {
  return static_cast<StreamPointerImpl*>(OwnerOfKind(object, ObjectKind::kStreamPointer, caller));
}

// Each public type checked here must start exactly sizeof(ObjectHeader) into its Embedded wrapper,
// or HeaderOf would read the wrong bytes.
static_assert(offsetof(Embedded<KSDEVICE>, object) == sizeof(ObjectHeader));
static_assert(offsetof(Embedded<KSFILTERFACTORY>, object) == sizeof(ObjectHeader));
static_assert(offsetof(Embedded<KSFILTER>, object) == sizeof(ObjectHeader));
static_assert(offsetof(Embedded<KSPIN>, object) == sizeof(ObjectHeader));
static_assert(offsetof(Embedded<KSSTREAM_POINTER>, object) == sizeof(ObjectHeader));

}  // namespace ksim::ks
