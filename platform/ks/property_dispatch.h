// Property requests on a filter, a pin or a node: set and item lookup, the size checks that run
// before any handler (MinProperty, MinData), size queries, basic support and default values from
// the values tables, and the count of bytes returned.
#pragma once

#include "platform/ks/door/door_request.h"
#include "platform/ks/ks_objects.h"

namespace ksim::ks {

struct AutomationScope {
  const KSAUTOMATION_TABLE* own = nullptr;      // from the object's descriptor
  const KSAUTOMATION_TABLE* builtin = nullptr;  // the class driver's
  const KSFILTER_DESCRIPTOR* filter = nullptr;  // its nodes answer topology requests
};

// The request is the copied property buffer, the value the copied data buffer (empty for none).
// Sets the IRP's Information to the bytes the handler reports returned.
NTSTATUS DispatchProperty(const AutomationScope& scope, PIRP irp, door::Bytes& request, door::Bytes& value);

// Writes a KSMULTIPLE_ITEM list of items (each aligned to 8 bytes when asked) with the usual size
// rules: no buffer reports the size, a buffer of the header's size receives the header only.
struct ListItem {
  const void* data;
  ULONG size;
};
NTSTATUS ReturnMultipleItem(PIRP irp, PVOID data, const ListItem* items, ULONG count, bool align_items);

// Basic support and default values of an item (values tables).
NTSTATUS AnswerBasicSupport(const KSPROPERTY_ITEM& item, PVOID data, ULONG length, ULONG_PTR* information);
NTSTATUS AnswerDefaultValues(const KSPROPERTY_ITEM& item, PVOID data, ULONG length, ULONG_PTR* information);

}  // namespace ksim::ks
