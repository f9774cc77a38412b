/*
 * Answers property requests. DispatchProperty publishes the request and value buffers in the IRP
 * and validates the flags. It finds the property item in a topology node's table, or in the
 * object's own table and then the built-in one. It then applies the item's size rules and calls
 * its handler or the built-in support answers. ReturnMultipleItem builds a KSMULTIPLE_ITEM reply
 * and honours the size-query conventions.
 */
#include "platform/ks/property_dispatch.h"

#include <cstring>

namespace ksim::ks {

namespace {

// Flag bits that name a request type; exactly one of them must be set.
constexpr ULONG kTypeMask = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_SETSUPPORT |
                            KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_RELATIONS |
                            KSPROPERTY_TYPE_SERIALIZESET | KSPROPERTY_TYPE_UNSERIALIZESET |
                            KSPROPERTY_TYPE_SERIALIZERAW | KSPROPERTY_TYPE_UNSERIALIZERAW |
                            KSPROPERTY_TYPE_SERIALIZESIZE | KSPROPERTY_TYPE_DEFAULTVALUES;

struct Lookup {
  bool set_found = false;
  const KSPROPERTY_ITEM* item = nullptr;
};

// Does nothing once an item is found, so a match in the first table searched wins over later
// tables.
void Search(const KSAUTOMATION_TABLE* table, const KSPROPERTY& property, Lookup* lookup) {
  if (table == nullptr || lookup->item != nullptr) return;
  // A PropertyItemSize of 0 means the plain KSPROPERTY_ITEM size; larger values step over extended
  // items.
  ULONG stride = table->PropertyItemSize != 0 ? table->PropertyItemSize : sizeof(KSPROPERTY_ITEM);
  for (ULONG s = 0; s < table->PropertySetsCount; ++s) {
    const KSPROPERTY_SET& set = table->PropertySets[s];
    if (set.Set == nullptr || !(*set.Set == property.Set)) continue;
    // A known set counts even without the item, which separates STATUS_PROPSET_NOT_FOUND from
    // STATUS_NOT_FOUND.
    lookup->set_found = true;
    for (ULONG i = 0; i < set.PropertiesCount; ++i) {
      const auto* item = reinterpret_cast<const KSPROPERTY_ITEM*>(reinterpret_cast<const char*>(set.PropertyItem) +
                                                                  static_cast<std::size_t>(i) * stride);
      if (item->PropertyId == property.Id) {
        lookup->item = item;
        return;
      }
    }
  }
}

// True when exactly one bit is set: 0x2 passes, while 0x3 and 0 do not.
bool IsSingleType(ULONG type) { return type != 0 && (type & (type - 1)) == 0; }

}  // namespace

NTSTATUS DispatchProperty(const AutomationScope& scope, PIRP irp, door::Bytes& request, door::Bytes& value) {
  irp->IoStatus.Information = 0;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG input_length = static_cast<ULONG>(request.size());
  ULONG output_length = static_cast<ULONG>(value.size());
  // Filled in before any check, so handlers and support routines find the buffers in the stack
  // location.
  stack->Parameters.DeviceIoControl.InputBufferLength = input_length;
  stack->Parameters.DeviceIoControl.OutputBufferLength = output_length;
  stack->Parameters.DeviceIoControl.Type3InputBuffer = request.empty() ? nullptr : request.data();
  PVOID data = value.empty() ? nullptr : value.data();
  irp->UserBuffer = data;
  if (input_length < sizeof(KSPROPERTY)) return STATUS_INVALID_BUFFER_SIZE;
  auto* property = reinterpret_cast<KSPROPERTY*>(request.data());
  ULONG type = property->Flags & kTypeMask;
  if ((property->Flags & ~(kTypeMask | KSPROPERTY_TYPE_TOPOLOGY)) != 0 || !IsSingleType(type)) {
    return STATUS_INVALID_PARAMETER;
  }

  Lookup lookup;
  if ((property->Flags & KSPROPERTY_TYPE_TOPOLOGY) != 0) {
    if (input_length < sizeof(KSP_NODE)) return STATUS_INVALID_BUFFER_SIZE;
    ULONG node = reinterpret_cast<KSP_NODE*>(request.data())->NodeId;
    // Topology requests search only the addressed node's automation table.
    if (scope.filter == nullptr || node >= scope.filter->NodeDescriptorsCount) return STATUS_INVALID_DEVICE_REQUEST;
    ULONG stride = scope.filter->NodeDescriptorSize != 0 ? scope.filter->NodeDescriptorSize
                                                         : static_cast<ULONG>(sizeof(KSNODE_DESCRIPTOR));
    const auto* descriptor = reinterpret_cast<const KSNODE_DESCRIPTOR*>(
        reinterpret_cast<const char*>(scope.filter->NodeDescriptors) + static_cast<std::size_t>(node) * stride);
    Search(descriptor->AutomationTable, *property, &lookup);
  } else {
    Search(scope.own, *property, &lookup);
    Search(scope.builtin, *property, &lookup);
  }
  if (!lookup.set_found) return STATUS_PROPSET_NOT_FOUND;
  // SETSUPPORT succeeds as soon as the set is known.
  if (type == KSPROPERTY_TYPE_SETSUPPORT) return STATUS_SUCCESS;
  if (lookup.item == nullptr) return STATUS_NOT_FOUND;
  const KSPROPERTY_ITEM& item = *lookup.item;

  if (type == KSPROPERTY_TYPE_BASICSUPPORT || type == KSPROPERTY_TYPE_DEFAULTVALUES) {
    if (item.SupportHandler != nullptr) return item.SupportHandler(irp, property, data);
    ULONG_PTR information = 0;
    NTSTATUS status = type == KSPROPERTY_TYPE_BASICSUPPORT
                          ? AnswerBasicSupport(item, data, output_length, &information)
                          : AnswerDefaultValues(item, data, output_length, &information);
    irp->IoStatus.Information = information;
    return status;
  }
  // Other single types, such as the serialization requests, are not served.
  if (type != KSPROPERTY_TYPE_GET && type != KSPROPERTY_TYPE_SET) return STATUS_NOT_FOUND;

  PFNKSHANDLER handler = type == KSPROPERTY_TYPE_GET ? item.GetPropertyHandler : item.SetPropertyHandler;
  if (handler == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  // The size rules run before any handler.
  if (input_length < item.MinProperty) return STATUS_INVALID_BUFFER_SIZE;
  if (output_length < item.MinData) {
    // An empty output buffer is a size query, answered by reporting MinData in Information.
    if (output_length == 0) {
      irp->IoStatus.Information = item.MinData;
      return STATUS_BUFFER_OVERFLOW;
    }
    return STATUS_BUFFER_TOO_SMALL;
  }
  // Only what the handler reports returned goes back: a handler that leaves the buffer alone and
  // reports nothing returns the caller's bytes untouched.
  irp->IoStatus.Information = 0;
  return handler(irp, property, data);
}

NTSTATUS ReturnMultipleItem(PIRP irp, PVOID data, const ListItem* items, ULONG count, bool align_items) {
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  ULONG total = sizeof(KSMULTIPLE_ITEM);
  for (ULONG i = 0; i < count; ++i) {
    // FILE_QUAD_ALIGNMENT is 7, so each item starts on an 8-byte boundary. Example: items of 5 and
    // 4 bytes after the 8-byte header sit at 8 and 16, for a total of 20.
    if (align_items) total = (total + FILE_QUAD_ALIGNMENT) & ~FILE_QUAD_ALIGNMENT;
    total += items[i].size;
  }
  // A zero length asks for the total size; a length equal to the header's asks for the header
  // alone.
  if (length == 0) {
    irp->IoStatus.Information = total;
    return STATUS_BUFFER_OVERFLOW;
  }
  KSMULTIPLE_ITEM header{total, count};
  if (length == sizeof(KSMULTIPLE_ITEM)) {
    std::memcpy(data, &header, sizeof header);
    irp->IoStatus.Information = sizeof header;
    return STATUS_SUCCESS;
  }
  if (length < total) return STATUS_BUFFER_TOO_SMALL;
  auto* out = static_cast<char*>(data);
  std::memcpy(out, &header, sizeof header);
  ULONG offset = sizeof header;
  for (ULONG i = 0; i < count; ++i) {
    if (align_items) {
      ULONG aligned = (offset + FILE_QUAD_ALIGNMENT) & ~FILE_QUAD_ALIGNMENT;
      // The padding bytes are zeroed.
      std::memset(out + offset, 0, aligned - offset);
      offset = aligned;
    }
    std::memcpy(out + offset, items[i].data, items[i].size);
    offset += items[i].size;
  }
  irp->IoStatus.Information = total;
  return STATUS_SUCCESS;
}

}  // namespace ksim::ks
