/*
 * Answers the standard pin and topology properties of a KS filter from its filter descriptor. Each
 * handler receives the IRP, the request identifier and the output buffer. Pin handlers locate the
 * descriptor that the request's KSP_PIN names and return a fixed-size value, a string, or a
 * multiple-item list through ReturnMultipleItem. Handlers are gathered into item tables, the
 * tables into two property sets, and the sets into the one automation table that
 * BuiltinFilterAutomation hands out.
 */
#include <cstring>
#include <vector>

#include "platform/ks/builtin_properties.h"
#include "platform/ks/filter.h"
#include "platform/ks/filter_factory.h"
#include "platform/ks/guid_text.h"
#include "platform/ks/intersection.h"
#include "platform/ks/ks_api.h"
#include "platform/ks/property_dispatch.h"

namespace ksim::ks {

namespace {

ULONG OutputLength(PIRP irp) {
  return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}
ULONG InputLength(PIRP irp) { return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength; }

FilterImpl* FilterOfIrp(PIRP irp) { return FilterOf(KsGetFilterFromIrp(irp), "pin property"); }

// This is valid only for items whose minimum property size is a KSP_PIN. GetPinTypes takes a bare
// KSPROPERTY and never calls it.
ULONG PinIdOf(PKSIDENTIFIER request) { return reinterpret_cast<PKSP_PIN>(request)->PinId; }

// The pin descriptor a KSP_PIN names, or null.
const KSPIN_DESCRIPTOR_EX* PinOfRequest(PIRP irp, PKSIDENTIFIER request) {
  const KSFILTER_DESCRIPTOR* descriptor = KsGetFilterFromIrp(irp)->Descriptor;
  ULONG pin_id = PinIdOf(request);
  // An out-of-range id gives null, which each caller turns into STATUS_INVALID_PARAMETER.
  if (pin_id >= descriptor->PinDescriptorsCount) return nullptr;
  // Entries are stepped by the descriptor's own PinDescriptorSize, not
  // sizeof(KSPIN_DESCRIPTOR_EX), so larger entries are still found. Pin 2 with a size of 0x60
  // starts 0xC0 bytes in.
  return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(reinterpret_cast<const char*>(descriptor->PinDescriptors) +
                                                      static_cast<std::size_t>(pin_id) *
                                                          descriptor->PinDescriptorSize);
}

template <class T>
NTSTATUS ReturnValue(PIRP irp, PVOID data, const T& value) {
  // There is no length check here; each caller relies on the fixed data minimum its table item
  // declares.
  std::memcpy(data, &value, sizeof value);
  irp->IoStatus.Information = sizeof value;
  return STATUS_SUCCESS;
}

// A variable-sized answer: no buffer reports the size, a short one is refused.
NTSTATUS ReturnBytes(PIRP irp, PVOID data, const void* bytes, ULONG size) {
  // A 38-character name plus terminator is 78 bytes. A zero-length buffer gets
  // STATUS_BUFFER_OVERFLOW with Information 78, so the caller learns the size. A 64-byte buffer
  // gets STATUS_BUFFER_TOO_SMALL with Information 0.
  ULONG length = OutputLength(irp);
  irp->IoStatus.Information = size;
  if (length == 0) return STATUS_BUFFER_OVERFLOW;
  if (length < size) {
    irp->IoStatus.Information = 0;
    return STATUS_BUFFER_TOO_SMALL;
  }
  std::memcpy(data, bytes, size);
  return STATUS_SUCCESS;
}

NTSTATUS GetPinTypes(PIRP irp, PKSIDENTIFIER, PVOID data) {
  return ReturnValue(irp, data, KsGetFilterFromIrp(irp)->Descriptor->PinDescriptorsCount);
}

NTSTATUS GetInstances(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  const KSPIN_DESCRIPTOR_EX* pin = PinOfRequest(irp, request);
  if (pin == nullptr) return STATUS_INVALID_PARAMETER;
  // The possible count comes from the descriptor and the current count from this filter's own
  // pins.
  KSPIN_CINSTANCES instances{pin->InstancesPossible, FilterOfIrp(irp)->PinCount(PinIdOf(request))};
  return ReturnValue(irp, data, instances);
}

NTSTATUS GetGlobalInstances(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  const KSPIN_DESCRIPTOR_EX* pin = PinOfRequest(irp, request);
  if (pin == nullptr) return STATUS_INVALID_PARAMETER;
  KSPIN_CINSTANCES instances{pin->InstancesPossible,
                             FilterOfIrp(irp)->factory()->GlobalPinCount(PinIdOf(request))};
  return ReturnValue(irp, data, instances);
}

NTSTATUS GetNecessaryInstances(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  const KSPIN_DESCRIPTOR_EX* pin = PinOfRequest(irp, request);
  if (pin == nullptr) return STATUS_INVALID_PARAMETER;
  return ReturnValue(irp, data, pin->InstancesNecessary);
}

NTSTATUS GetDataFlow(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  const KSPIN_DESCRIPTOR_EX* pin = PinOfRequest(irp, request);
  if (pin == nullptr) return STATUS_INVALID_PARAMETER;
  return ReturnValue(irp, data, pin->PinDescriptor.DataFlow);
}

NTSTATUS GetCommunication(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  const KSPIN_DESCRIPTOR_EX* pin = PinOfRequest(irp, request);
  if (pin == nullptr) return STATUS_INVALID_PARAMETER;
  return ReturnValue(irp, data, pin->PinDescriptor.Communication);
}

NTSTATUS GetCategory(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  const KSPIN_DESCRIPTOR_EX* pin = PinOfRequest(irp, request);
  if (pin == nullptr) return STATUS_INVALID_PARAMETER;
  // A pin without a category has nothing to return, which is reported as not found rather than as
  // a bad parameter.
  if (pin->PinDescriptor.Category == nullptr) return STATUS_NOT_FOUND;
  return ReturnValue(irp, data, *pin->PinDescriptor.Category);
}

// Without a media-category table, a pin's name is the text of its name GUID (or its category's).
NTSTATUS GetName(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  const KSPIN_DESCRIPTOR_EX* pin = PinOfRequest(irp, request);
  if (pin == nullptr) return STATUS_INVALID_PARAMETER;
  const GUID* name = pin->PinDescriptor.Name != nullptr ? pin->PinDescriptor.Name : pin->PinDescriptor.Category;
  if (name == nullptr) return STATUS_NOT_FOUND;
  std::u16string text = GuidToText(*name, true);
  // The terminator is counted in the returned size.
  text.push_back(u'\0');
  return ReturnBytes(irp, data, text.data(), static_cast<ULONG>(text.size() * sizeof(char16_t)));
}

NTSTATUS ReturnRanges(PIRP irp, PVOID data, ULONG count, const PKSDATARANGE* ranges) {
  std::vector<ListItem> items;
  // Each range is listed at its own FormatSize, so ranges of different sizes keep their full
  // length.
  for (ULONG i = 0; i < count; ++i) items.push_back(ListItem{ranges[i], ranges[i]->FormatSize});
  return ReturnMultipleItem(irp, data, items.data(), count, true);
}

NTSTATUS GetDataRanges(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  const KSPIN_DESCRIPTOR_EX* pin = PinOfRequest(irp, request);
  if (pin == nullptr) return STATUS_INVALID_PARAMETER;
  return ReturnRanges(irp, data, pin->PinDescriptor.DataRangesCount, KsLoadDataRanges(pin->PinDescriptor));
}

NTSTATUS GetConstrainedDataRanges(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  const KSPIN_DESCRIPTOR_EX* pin = PinOfRequest(irp, request);
  if (pin == nullptr) return STATUS_INVALID_PARAMETER;
  const KSPIN_DESCRIPTOR& d = pin->PinDescriptor;
  // With no constrained ranges, the pin's ordinary data ranges are the answer.
  if (d.ConstrainedDataRangesCount == 0 || d.ConstrainedDataRanges == nullptr) {
    return ReturnRanges(irp, data, d.DataRangesCount, KsLoadDataRanges(d));
  }
  return ReturnRanges(irp, data, d.ConstrainedDataRangesCount, d.ConstrainedDataRanges);
}

NTSTATUS ReturnIdentifiers(PIRP irp, PVOID data, ULONG count, const KSIDENTIFIER* list, const GUID& standard) {
  KSIDENTIFIER fallback{standard, 0, 0};
  // An empty list still answers with one entry: the set's standard identifier with id and flags 0.
  // The local fallback lives until this function returns, after ReturnMultipleItem has read it.
  if (count == 0) {
    count = 1;
    list = &fallback;
  }
  std::vector<ListItem> items;
  for (ULONG i = 0; i < count; ++i) items.push_back(ListItem{&list[i], sizeof(KSIDENTIFIER)});
  return ReturnMultipleItem(irp, data, items.data(), count, false);
}

NTSTATUS GetMediums(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  const KSPIN_DESCRIPTOR_EX* pin = PinOfRequest(irp, request);
  if (pin == nullptr) return STATUS_INVALID_PARAMETER;
  return ReturnIdentifiers(irp, data, pin->PinDescriptor.MediumsCount, pin->PinDescriptor.Mediums,
                           KSMEDIUMSETID_Standard);
}

NTSTATUS GetInterfaces(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  const KSPIN_DESCRIPTOR_EX* pin = PinOfRequest(irp, request);
  if (pin == nullptr) return STATUS_INVALID_PARAMETER;
  return ReturnIdentifiers(irp, data, pin->PinDescriptor.InterfacesCount, pin->PinDescriptor.Interfaces,
                           KSINTERFACESETID_Standard);
}

NTSTATUS GetDataIntersection(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  ULONG size = 0;
  // The input length is passed so the intersection can read the KSMULTIPLE_ITEM of ranges that
  // follows the KSP_PIN.
  NTSTATUS status = IntersectPinRanges(KsGetFilterFromIrp(irp), irp, reinterpret_cast<PKSP_PIN>(request),
                                       InputLength(irp), data, OutputLength(irp), &size);
  // Every status except STATUS_NO_MATCH reports the size IntersectPinRanges gave, whether or not
  // it succeeded.
  irp->IoStatus.Information = status == STATUS_NO_MATCH ? 0 : size;
  return status;
}

NTSTATUS GetTopologyCategories(PIRP irp, PKSIDENTIFIER, PVOID data) {
  const KSFILTER_DESCRIPTOR* d = KsGetFilterFromIrp(irp)->Descriptor;
  std::vector<ListItem> items;
  for (ULONG i = 0; i < d->CategoriesCount; ++i) items.push_back(ListItem{&d->Categories[i], sizeof(GUID)});
  return ReturnMultipleItem(irp, data, items.data(), static_cast<ULONG>(items.size()), false);
}

NTSTATUS GetTopologyNodes(PIRP irp, PKSIDENTIFIER, PVOID data) {
  const KSFILTER_DESCRIPTOR* d = KsGetFilterFromIrp(irp)->Descriptor;
  // A zero NodeDescriptorSize means the plain struct size, and node i sits i strides in.
  ULONG stride = d->NodeDescriptorSize != 0 ? d->NodeDescriptorSize : static_cast<ULONG>(sizeof(KSNODE_DESCRIPTOR));
  std::vector<ListItem> items;
  for (ULONG i = 0; i < d->NodeDescriptorsCount; ++i) {
    const auto* node = reinterpret_cast<const KSNODE_DESCRIPTOR*>(reinterpret_cast<const char*>(d->NodeDescriptors) +
                                                                  static_cast<std::size_t>(i) * stride);
    // A node without a type is listed as GUID_NULL, so the list keeps one entry per node in node
    // order.
    items.push_back(ListItem{node->Type != nullptr ? node->Type : &GUID_NULL, sizeof(GUID)});
  }
  return ReturnMultipleItem(irp, data, items.data(), static_cast<ULONG>(items.size()), false);
}

NTSTATUS GetTopologyConnections(PIRP irp, PKSIDENTIFIER, PVOID data) {
  const KSFILTER_DESCRIPTOR* d = KsGetFilterFromIrp(irp)->Descriptor;
  std::vector<ListItem> items;
  for (ULONG i = 0; i < d->ConnectionsCount; ++i) {
    items.push_back(ListItem{&d->Connections[i], sizeof(KSTOPOLOGY_CONNECTION)});
  }
  return ReturnMultipleItem(irp, data, items.data(), static_cast<ULONG>(items.size()), false);
}

constexpr ULONG kPin = sizeof(KSP_PIN);

// Each item gives its id, get handler, minimum request size and minimum data size, with no set
// handler, values or relations. KSPROPERTY_PIN_CTYPES names no pin, so its request is a bare
// KSPROPERTY. Items with a data minimum of 0 return variable-sized answers whose size is known
// only in the handler. The data-intersection request must also hold the KSMULTIPLE_ITEM header
// after the pin.
DEFINE_KSPROPERTY_TABLE(kPinItems){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_CINSTANCES, GetInstances, kPin, sizeof(KSPIN_CINSTANCES), nullptr,
                           nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_CTYPES, GetPinTypes, sizeof(KSPROPERTY), sizeof(ULONG), nullptr, nullptr,
                           0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_DATAFLOW, GetDataFlow, kPin, sizeof(KSPIN_DATAFLOW), nullptr, nullptr, 0,
                           nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_DATARANGES, GetDataRanges, kPin, 0, nullptr, nullptr, 0, nullptr,
                           nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_DATAINTERSECTION, GetDataIntersection, kPin + sizeof(KSMULTIPLE_ITEM), 0,
                           nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_INTERFACES, GetInterfaces, kPin, 0, nullptr, nullptr, 0, nullptr, nullptr,
                           0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_MEDIUMS, GetMediums, kPin, 0, nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_COMMUNICATION, GetCommunication, kPin, sizeof(KSPIN_COMMUNICATION),
                           nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_GLOBALCINSTANCES, GetGlobalInstances, kPin, sizeof(KSPIN_CINSTANCES),
                           nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_NECESSARYINSTANCES, GetNecessaryInstances, kPin, sizeof(ULONG), nullptr,
                           nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_CATEGORY, GetCategory, kPin, sizeof(GUID), nullptr, nullptr, 0, nullptr,
                           nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_NAME, GetName, kPin, 0, nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_CONSTRAINEDDATARANGES, GetConstrainedDataRanges, kPin, 0, nullptr,
                           nullptr, 0, nullptr, nullptr, 0),
};

// The topology items describe the whole filter, take a bare KSPROPERTY and return variable-sized
// lists.
DEFINE_KSPROPERTY_TABLE(kTopologyItems){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_TOPOLOGY_CATEGORIES, GetTopologyCategories, sizeof(KSPROPERTY), 0, nullptr,
                           nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_TOPOLOGY_NODES, GetTopologyNodes, sizeof(KSPROPERTY), 0, nullptr, nullptr, 0,
                           nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_TOPOLOGY_CONNECTIONS, GetTopologyConnections, sizeof(KSPROPERTY), 0, nullptr,
                           nullptr, 0, nullptr, nullptr, 0),
};

// SIZEOF_ARRAY ties each set's item count to its table.
DEFINE_KSPROPERTY_SET_TABLE(kFilterSets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Pin, SIZEOF_ARRAY(kPinItems), kPinItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Topology, SIZEOF_ARRAY(kTopologyItems), kTopologyItems, 0, nullptr),
};

// This automation table has properties only, with no methods or events.
DEFINE_KSAUTOMATION_TABLE(kFilterAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kFilterSets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

}  // namespace

// The table has static storage, so the pointer stays valid for the life of the program.
const KSAUTOMATION_TABLE* BuiltinFilterAutomation() { return &kFilterAutomation; }

}  // namespace ksim::ks
