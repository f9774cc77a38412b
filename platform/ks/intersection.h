// Matching of formats and data ranges by their GUIDs (a GUID_NULL in a range is a wildcard), and
// the class driver's data intersection over a caller's list of ranges.
#pragma once

#include "platform/ks/ks_objects.h"

namespace ksim::ks {

bool GuidMatches(const GUID& a, const GUID& b);
// A format fits a range when major type, subtype and specifier match.
bool FormatMatchesRange(const KSDATAFORMAT& format, const KSDATARANGE& range);
bool RangesMatch(const KSDATARANGE& a, const KSDATARANGE& b);

// KSPROPERTY_PIN_DATAINTERSECTION: the first pair of (caller range, pin range) in order that the
// pin's intersect handler (or the default one) does not answer STATUS_NO_MATCH decides.
NTSTATUS IntersectPinRanges(PKSFILTER filter, PIRP irp, PKSP_PIN request, ULONG request_length, PVOID data,
                            ULONG data_length, ULONG* data_size);

}  // namespace ksim::ks
