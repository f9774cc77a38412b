// The video decoder of the card: the standards it takes, the current standard (which the next
// video start follows, and which decides the order of the video ranges), the line count and lock
// of the inputs, and two values that are only kept.
#include "driver/core/registry_access.h"
#include "driver/ks/capture_descriptors.h"
#include "driver/ks/capture_ranges.h"
#include "driver/ks/property_access.h"
#include "driver/ks/standard_property_sets.h"

namespace {

// These are the standards reported by a card without an NTSC-only or PAL-only restriction.
constexpr ULONG kAllStandards = 0x1FFFF7;
// These are the standards an NTSC-only or PAL-only card takes when a set asks for 0.
constexpr ULONG kNtscM = 0x1;
constexpr ULONG kPalB = 0x10;
constexpr ULONG kSettlingTime = 10;
constexpr ULONG kHSyncPerVSync = 6;

// The 625-line order is taken last, so it wins for a value with bits of both kinds; a value of
// neither kind leaves the order as it is.
void ReorderVideoRanges(PIRP Irp, ULONG standard) {
  PKSFILTER filter = KsGetFilterFromIrp(Irp);
  if ((standard & k525LineStandards) != 0) SelectVideoRangeOrder(filter, false);
  if ((standard & k625LineStandards) != 0) SelectVideoRangeOrder(filter, true);
}

// value & (value − 1) clears the lowest set bit, so a zero result means exactly one bit. 0x10
// passes, 0x11 leaves 0x10 and fails, and 0 is excluded up front. The bit must also lie in mask.
bool IsSingleBitOf(ULONG value, ULONG mask) { return value != 0 && (value & (value - 1)) == 0 && (value & mask) != 0; }

NTSTATUS GetCaps(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  CDevice* device = DeviceOfIrp(Irp);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  EchoRequest<KSPROPERTY_VIDEODECODER_CAPS_S>(Request, Data);
  auto* answer = static_cast<KSPROPERTY_VIDEODECODER_CAPS_S*>(Data);
  answer->StandardsSupported = kAllStandards;
  // The PAL-only check comes second, so a card with both restrictions reports the 625-line
  // standards.
  if (LoadShared(device->m_nAnalogVideoDecoderStandardNtscOnlyProperty) != 0) answer->StandardsSupported = k525LineStandards;
  if (LoadShared(device->m_nAnalogVideoDecoderStandardPalOnlyProperty) != 0) answer->StandardsSupported = k625LineStandards;
  // Lock indication is the only capability claimed; GetStatus supplies the lock state.
  answer->Capabilities = KS_VIDEODECODER_FLAGS_CAN_INDICATE_LOCKED;
  answer->SettlingTime = kSettlingTime;
  answer->HSyncPerVSync = kHSyncPerVSync;
  Irp->IoStatus.Information = sizeof *answer;
  return STATUS_SUCCESS;
}

// Maps the three kept values to their words. Any other id gives null, which is answered with
// STATUS_NOT_SUPPORTED.
ULONG* StoredValue(CDevice* Device, ULONG Id) {
  switch (Id) {
    case KSPROPERTY_VIDEODECODER_STANDARD: return &Device->m_nAnalogVideoDecoderStandardProperty;
    case KSPROPERTY_VIDEODECODER_OUTPUT_ENABLE: return &Device->m_nAnalogVideoDecoderOutputEnableProperty;
    case KSPROPERTY_VIDEODECODER_VCR_TIMING: return &Device->m_nAnalogVideoDecoderVCRTimingProperty;
    default: return nullptr;
  }
}

NTSTATUS GetValue(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  CDevice* device = DeviceOfIrp(Irp);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  ULONG* stored = StoredValue(device, Request->Id);
  if (stored == nullptr) return STATUS_NOT_SUPPORTED;
  EchoRequest<KSPROPERTY_VIDEODECODER_S>(Request, Data);
  auto* answer = static_cast<KSPROPERTY_VIDEODECODER_S*>(Data);
  answer->Value = LoadShared(*stored);
  // A get of the standard also reorders the filter's video ranges to match the value just read.
  if (Request->Id == KSPROPERTY_VIDEODECODER_STANDARD) ReorderVideoRanges(Irp, answer->Value);
  Irp->IoStatus.Information = sizeof *answer;
  return STATUS_SUCCESS;
}

// The restrictions of an NTSC-only or PAL-only card; 0 asks for the card's own standard.
NTSTATUS RestrictStandard(const CDevice* Device, ULONG* Standard) {
  // An NTSC-only card refuses any value with a 625-line bit and turns 0 into kNtscM. A PAL-only
  // card does the same with the 525-line bits and kPalB. A value with bits of neither family
  // passes unchanged.
  if (LoadShared(Device->m_nAnalogVideoDecoderStandardNtscOnlyProperty) != 0) {
    if ((*Standard & k625LineStandards) != 0) return STATUS_INVALID_PARAMETER;
    if (*Standard == 0) *Standard = kNtscM;
  }
  if (LoadShared(Device->m_nAnalogVideoDecoderStandardPalOnlyProperty) != 0) {
    if ((*Standard & k525LineStandards) != 0) return STATUS_INVALID_PARAMETER;
    if (*Standard == 0) *Standard = kPalB;
  }
  return STATUS_SUCCESS;
}

NTSTATUS SetValue(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  CDevice* device = DeviceOfIrp(Irp);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  ULONG* stored = StoredValue(device, Request->Id);
  if (stored == nullptr) return STATUS_NOT_SUPPORTED;
  ULONG value = static_cast<const KSPROPERTY_VIDEODECODER_S*>(Data)->Value;
  // Output enable and VCR timing are stored exactly as sent, with no checks, no registry save and
  // no reordering.
  if (Request->Id != KSPROPERTY_VIDEODECODER_STANDARD) {
    StoreShared(*stored, value);
    return STATUS_SUCCESS;
  }
  NTSTATUS status = RestrictStandard(device, &value);
  if (!NT_SUCCESS(status)) return status;
  // The standard goes into both the _AVS word and the word the handlers read. A refused value
  // returned above with neither word changed.
  StoreShared(device->m_nAnalogVideoDecoderStandardProperty_AVS, value);
  StoreShared(device->m_nAnalogVideoDecoderStandardProperty, value);
  // The registry save and the range reorder run only for the standard, after both words hold the
  // new value.
  SaveRegistrySettings(device->m_pPhysicalDeviceObject, device);
  ReorderVideoRanges(Irp, value);
  return STATUS_SUCCESS;
}

NTSTATUS GetStatus(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  CDevice* device = DeviceOfIrp(Irp);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  ULONG standard = LoadShared(device->m_nAnalogVideoDecoderStandardProperty);
  ULONG lines;
  // The stored standard must be exactly one bit of one family to name a line count. A value of 0,
  // or two standards at once, gives STATUS_INVALID_PARAMETER with the buffer left as it came.
  if (IsSingleBitOf(standard, k525LineStandards)) {
    lines = 525;
  } else if (IsSingleBitOf(standard, k625LineStandards)) {
    lines = 625;
  } else {
    return STATUS_INVALID_PARAMETER;
  }
  EchoRequest<KSPROPERTY_VIDEODECODER_STATUS_S>(Request, Data);
  auto* answer = static_cast<KSPROPERTY_VIDEODECODER_STATUS_S*>(Data);
  answer->NumberOfLines = lines;
  // The signal-present mask is copied into SignalLocked as is, not reduced to 0 or 1.
  answer->SignalLocked = LoadShared(device->m_nSignalPresentMask);
  Irp->IoStatus.Information = sizeof *answer;
  return STATUS_SUCCESS;
}

constexpr ULONG kValueSize = sizeof(KSPROPERTY_VIDEODECODER_S);

// Caps and status are get-only; the three value items share one data size and both handlers.
DEFINE_KSPROPERTY_TABLE(kVideoDecoderItems){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_VIDEODECODER_CAPS, GetCaps, sizeof(KSPROPERTY_VIDEODECODER_CAPS_S),
                           sizeof(KSPROPERTY_VIDEODECODER_CAPS_S), nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_VIDEODECODER_STATUS, GetStatus, sizeof(KSPROPERTY_VIDEODECODER_STATUS_S),
                           sizeof(KSPROPERTY_VIDEODECODER_STATUS_S), nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_VIDEODECODER_STANDARD, GetValue, kValueSize, kValueSize, SetValue, nullptr, 0,
                           nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_VIDEODECODER_OUTPUT_ENABLE, GetValue, kValueSize, kValueSize, SetValue, nullptr,
                           0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_VIDEODECODER_VCR_TIMING, GetValue, kValueSize, kValueSize, SetValue, nullptr, 0,
                           nullptr, nullptr, 0),
};

}  // namespace

void ReorderVideoRangesForCurrentStandard(PIRP Irp) {
  CDevice* device = DeviceOfIrp(Irp);
  // Does nothing when the card is gone.
  if (device != nullptr) ReorderVideoRanges(Irp, LoadShared(device->m_nAnalogVideoDecoderStandardProperty));
}

const KSPROPERTY_SET g_VideoDecoderPropertySet = DEFINE_KSPROPERTY_SET(
    &PROPSETID_VIDCAP_VIDEODECODER, SIZEOF_ARRAY(kVideoDecoderItems), kVideoDecoderItems, 0, nullptr);
