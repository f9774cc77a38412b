/*
 * Turns a filter's reference GUID into its kind, instance number and template flag, then into an
 * input of the card. IdentifyFilter tries the rows in order. Each row matches either its kind's
 * template GUID (instance 1, template) or an instance GUID from 1 to kFilterTableSlots. Virtual
 * rows are tried only when VirtualCaptureDevice is set. An unmatched GUID yields a zeroed
 * identity. FilterChannel consumes the result.
 */
#include "driver/ks/filter_identity.h"

#include "driver/hw/board.h"
#include "driver/ks/capture_descriptors.h"
#include "driver/ks/dispatch_context.h"
#include "driver/ks/reference_guid.h"

namespace {

struct KindRow {
  UCHAR kind;
  ULONG instances;
  ULONG filterClass;
};

bool Matches(const GUID& reference, const KindRow& row, FilterIdentity* identity) {
  if (reference == FamilyTemplateGuid(GuidClass::kFilter, row.kind)) {
    *identity = {row.kind, 1, true, row.filterClass};
    return true;
  }
  for (ULONG n = 1; n <= row.instances; ++n) {
    if (reference == FamilyInstanceGuid(n, GuidClass::kFilter, row.kind)) {
      *identity = {row.kind, n, false, row.filterClass};
      return true;
    }
  }
  return false;
}

// A virtual filter carries its input twin's index, so both count from the card's first index.
ULONG FirstIndexOfKind(const CDevice* device, UCHAR kind) {
  if (kind == kKindVideoCapture || kind == kKindVirtualVideoCapture) return device->m_nFirstVideoFilterIndex;
  if (kind == kKindAudioCapture || kind == kKindVirtualAudioCapture) return device->m_nFirstAudioFilterIndex;
  return 0;
}

}  // namespace

FilterIdentity IdentifyFilter(const GUID& Reference, bool VirtualCaptureDevice) {
  const KindRow rows[] = {
      {kKindVideoCapture, kFilterTableSlots, kFilterClassNormal},
      {kKindAudioCapture, kFilterTableSlots, kFilterClassNormal},
      {kKindVirtualVideoCapture, kFilterTableSlots, kFilterClassVirtualVideo},
      {kKindVirtualAudioCapture, kFilterTableSlots, kFilterClassVirtualAudio},
  };
  ULONG rowCount = VirtualCaptureDevice ? 4 : 2;
  FilterIdentity identity{};
  for (ULONG i = 0; i < rowCount; ++i) {
    if (Matches(Reference, rows[i], &identity)) return identity;
  }
  return FilterIdentity{};
}

ULONG FilterChannel(const CDevice* Device, const FilterIdentity& Identity) {
  // Unmatched filters (instance 0) and templates both use channel 0.
  if (Identity.Instance == 0 || Identity.Template) return 0;
  ULONG mask = TW5864_BoardInputs(Device) - 1;
  // For example, with 4 inputs the mask is 3. Instance 6 with a first index of 4 gives (6 - 1 - 4)
  // & 3 = 1.
  return (Identity.Instance - 1 - FirstIndexOfKind(Device, Identity.Kind)) & mask;
}
