// Video control for the whole card: no capabilities, the actual frame rate of the decoder
// standard, the list of frame intervals an application may ask for, and a mode that is accepted
// and not kept.
#include "driver/ks/capture_ranges.h"
#include "driver/ks/property_access.h"
#include "driver/ks/standard_property_sets.h"

namespace {

// The per-standard interval is reported as both the actual and the highest available rate. Which
// one is chosen depends on whether the current standard has a 525-line bit.
constexpr LONGLONG kFrameInterval525 = 166833;
constexpr LONGLONG kFrameInterval625 = 200000;

bool Is525Line(const CDevice* Device) {
  // ReadSetting drops the pending mark before the standard is tested. A standard with no 525-line
  // bit counts as 625-line.
  return (ReadSetting(Device->m_nAnalogVideoDecoderStandardProperty) & k525LineStandards) != 0;
}

NTSTATUS GetCaps(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  if (DeviceOfIrp(Irp) == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  // The echo keeps StreamIndex as sent; only the capabilities word is answered, and it is always
  // 0.
  EchoRequest<KSPROPERTY_VIDEOCONTROL_CAPS_S>(Request, Data);
  static_cast<KSPROPERTY_VIDEOCONTROL_CAPS_S*>(Data)->VideoControlCaps = 0;
  Irp->IoStatus.Information = sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S);
  return STATUS_SUCCESS;
}

NTSTATUS GetActualFrameRate(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  CDevice* device = DeviceOfIrp(Irp);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  EchoRequest<KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S>(Request, Data);
  auto* answer = static_cast<KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S*>(Data);
  answer->CurrentActualFrameRate = Is525Line(device) ? kFrameInterval525 : kFrameInterval625;
  answer->CurrentMaxAvailableFrameRate = answer->CurrentActualFrameRate;
  Irp->IoStatus.Information = sizeof *answer;
  return STATUS_SUCCESS;
}

// From the slowest rate to the full one: Count frame periods down to one, or whole rates 1..Count
// frames per second with the flexible-rate patch.
NTSTATUS GetFrameRates(PIRP Irp, PKSIDENTIFIER, PVOID Data) {
  CDevice* device = DeviceOfIrp(Irp);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  const bool lines525 = Is525Line(device);
  // The list has 30 or 25 entries by line count. Its size is the KSMULTIPLE_ITEM header plus one
  // LONGLONG each, for example 8 + 30 × 8 = 248 bytes for 525 lines.
  const ULONG count = lines525 ? 30 : 25;
  const LONGLONG milliRate = lines525 ? 29970 : 25000;
  const ULONG size = sizeof(KSMULTIPLE_ITEM) + count * sizeof(LONGLONG);
  ULONG length = IoGetCurrentIrpStackLocation(Irp)->Parameters.DeviceIoControl.OutputBufferLength;
  // A buffer too short for the list is answered as a missing one: the size, never a partial list.
  if (Data == nullptr || length < size) {
    Irp->IoStatus.Information = size;
    return STATUS_BUFFER_OVERFLOW;
  }
  const bool wholeRates = LoadShared(device->m_nCustomAnalogVideoFlexibleFpsPatchProperty) != 0;
  auto* list = static_cast<KSMULTIPLE_ITEM*>(Data);
  list->Size = size;
  list->Count = count;
  auto* intervals = reinterpret_cast<LONGLONG*>(list + 1);
  for (ULONG i = 0; i < count; ++i) {
    // Intervals are in 100-ns units. Without the patch, entry i is (count − i) frame periods: for
    // 525 lines, i = 0 gives 30 × 10^10 / 29970 = 10010010 and i = 29 gives 333667. With the
    // patch, i = 0 gives 10000000 (1 frame per second) and i = 29 gives 333333.
    LONGLONG interval = wholeRates ? 10000000LL / (i + 1) : (count - i) * 10000000000LL / milliRate;
    // memcpy writes each entry without assuming the buffer is 8-byte aligned.
    std::memcpy(&intervals[i], &interval, sizeof interval);
  }
  Irp->IoStatus.Information = size;
  return STATUS_SUCCESS;
}

NTSTATUS GetMode(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  if (DeviceOfIrp(Irp) == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  EchoRequest<KSPROPERTY_VIDEOCONTROL_MODE_S>(Request, Data);
  // The mode reads back as 0 whatever a set sent, since SetMode stores nothing.
  static_cast<KSPROPERTY_VIDEOCONTROL_MODE_S*>(Data)->Mode = 0;
  Irp->IoStatus.Information = sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S);
  return STATUS_SUCCESS;
}

NTSTATUS SetMode(PIRP Irp, PKSIDENTIFIER, PVOID) {
  // Any mode is accepted once the card is present.
  return DeviceOfIrp(Irp) == nullptr ? STATUS_DEVICE_NOT_CONNECTED : STATUS_SUCCESS;
}

// FRAME_RATES alone has a minimum data size of 0, so a query without a buffer still reaches
// GetFrameRates for the size. Only the mode item has a set handler.
DEFINE_KSPROPERTY_TABLE(kVideoControlItems){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_VIDEOCONTROL_CAPS, GetCaps, sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S),
                           sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S), nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, GetActualFrameRate,
                           sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S),
                           sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S), nullptr, nullptr, 0, nullptr, nullptr,
                           0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_VIDEOCONTROL_FRAME_RATES, GetFrameRates,
                           sizeof(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S), 0, nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_VIDEOCONTROL_MODE, GetMode, sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S),
                           sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S), SetMode, nullptr, 0, nullptr, nullptr, 0),
};

}  // namespace

const KSPROPERTY_SET g_VideoControlPropertySet = DEFINE_KSPROPERTY_SET(
    &PROPSETID_VIDCAP_VIDEOCONTROL, SIZEOF_ARRAY(kVideoControlItems), kVideoControlItems, 0, nullptr);
