/*
 * Data-range matching and intersection for a filter pin. A GUID matches when equal or when either
 * side is GUID_NULL. IntersectPinRanges walks the caller's KSMULTIPLE_ITEM list of ranges, which
 * follows the KSP_PIN, and bounds-checks each one. Each caller range is tried against every range
 * of the pin, through the pin's IntersectHandler if it has one and DefaultIntersect if not. The
 * first answer other than STATUS_NO_MATCH is returned.
 */
#include "platform/ks/intersection.h"

#include <cstring>

namespace ksim::ks {

namespace {

// With the quad alignment of 7, 13 rounds to 16 and 16 stays 16.
ULONG AlignToQuad(ULONG value) { return (value + FILE_QUAD_ALIGNMENT) & ~FILE_QUAD_ALIGNMENT; }

// Where the pin's range leaves a GUID as GUID_NULL, the caller's GUID is used.
const GUID& Concrete(const GUID& preferred, const GUID& other) { return preferred == GUID_NULL ? other : preferred; }

// Without an intersect handler the pin's own range, with the caller's GUIDs for its wildcards,
// is the format.
NTSTATUS DefaultIntersect(const KSDATARANGE& caller, const KSDATARANGE& pin, ULONG length, PVOID data,
                          ULONG* size) {
  *size = pin.FormatSize;
  // A zero-length buffer is a size query: the needed size is already stored in *size.
  if (length == 0) return STATUS_BUFFER_OVERFLOW;
  if (length < pin.FormatSize) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(data, &pin, pin.FormatSize);
  auto* format = static_cast<KSDATAFORMAT*>(data);
  format->MajorFormat = Concrete(pin.MajorFormat, caller.MajorFormat);
  format->SubFormat = Concrete(pin.SubFormat, caller.SubFormat);
  format->Specifier = Concrete(pin.Specifier, caller.Specifier);
  return STATUS_SUCCESS;
}

}  // namespace

bool GuidMatches(const GUID& a, const GUID& b) { return a == b || a == GUID_NULL || b == GUID_NULL; }

bool FormatMatchesRange(const KSDATAFORMAT& format, const KSDATARANGE& range) {
  return GuidMatches(format.MajorFormat, range.MajorFormat) && GuidMatches(format.SubFormat, range.SubFormat) &&
         GuidMatches(format.Specifier, range.Specifier);
}

bool RangesMatch(const KSDATARANGE& a, const KSDATARANGE& b) { return FormatMatchesRange(a, b); }

NTSTATUS IntersectPinRanges(PKSFILTER filter, PIRP irp, PKSP_PIN request, ULONG request_length, PVOID data,
                            ULONG data_length, ULONG* data_size) {
  *data_size = 0;
  const KSFILTER_DESCRIPTOR* descriptor = filter->Descriptor;
  if (request->PinId >= descriptor->PinDescriptorsCount) return STATUS_INVALID_PARAMETER;
  const auto& pin = *reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(
      reinterpret_cast<const char*>(descriptor->PinDescriptors) +
      static_cast<std::size_t>(request->PinId) * descriptor->PinDescriptorSize);
  auto* list = reinterpret_cast<KSMULTIPLE_ITEM*>(request + 1);
  ULONG available = request_length - static_cast<ULONG>(sizeof(KSP_PIN));
  if (list->Size < sizeof(KSMULTIPLE_ITEM) || list->Size > available) return STATUS_INVALID_PARAMETER;
  ULONG offset = sizeof(KSMULTIPLE_ITEM);
  for (ULONG i = 0; i < list->Count; ++i) {
    // The first test keeps `Size - offset` from wrapping after alignment has pushed offset past
    // the end.
    if (offset > list->Size || list->Size - offset < sizeof(KSDATARANGE)) return STATUS_INVALID_PARAMETER;
    auto* caller = reinterpret_cast<KSDATARANGE*>(reinterpret_cast<char*>(list) + offset);
    // Each range must claim at least a KSDATARANGE and fit in what is left of the list.
    if (caller->FormatSize < sizeof(KSDATARANGE) || caller->FormatSize > list->Size - offset) {
      return STATUS_INVALID_PARAMETER;
    }
    const PKSDATARANGE* ranges = KsLoadDataRanges(pin.PinDescriptor);
    for (ULONG j = 0; j < pin.PinDescriptor.DataRangesCount; ++j) {
      PKSDATARANGE own = ranges[j];
      if (!RangesMatch(*caller, *own)) continue;
      NTSTATUS status = pin.IntersectHandler != nullptr
                            ? pin.IntersectHandler(filter, irp, request, caller, own, data_length, data, data_size)
                            : DefaultIntersect(*caller, *own, data_length, data, data_size);
      // STATUS_NO_MATCH moves on to the next pin range; success, a size answer or an error ends
      // the whole search.
      if (status != STATUS_NO_MATCH) return status;
    }
    // The next caller range starts at the next 8-byte boundary; example: offset 8 with FormatSize
    // 68 gives 80.
    offset = AlignToQuad(offset + caller->FormatSize);
  }
  return STATUS_NO_MATCH;
}

}  // namespace ksim::ks
