// Picture controls (brightness, contrast, hue, saturation, sharpness) per input. A new value
// reaches the decoders before the set returns; while the chip is stopped or asleep it waits in
// the setting, marked, for the next start.
#include "driver/hw/reconfiguration.h"
#include "driver/ks/property_access.h"
#include "driver/ks/standard_property_sets.h"

namespace {

// Maps a property id to the card's setting word of that control for one input. An id outside the
// five controls gives null, which both handlers turn into STATUS_NOT_SUPPORTED.
ULONG* ProcAmpSetting(CDevice* Device, ULONG Id, ULONG Channel) {
  switch (Id) {
    case KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS: return &Device->m_nAnalogVideoProcAmpBrightnessProperty[Channel];
    case KSPROPERTY_VIDEOPROCAMP_CONTRAST: return &Device->m_nAnalogVideoProcAmpContrastProperty[Channel];
    case KSPROPERTY_VIDEOPROCAMP_HUE: return &Device->m_nAnalogVideoProcAmpHueProperty[Channel];
    case KSPROPERTY_VIDEOPROCAMP_SATURATION: return &Device->m_nAnalogVideoProcAmpSaturationProperty[Channel];
    case KSPROPERTY_VIDEOPROCAMP_SHARPNESS: return &Device->m_nAnalogVideoProcAmpSharpnessProperty[Channel];
    default: return nullptr;
  }
}

// The chip runs (started, powered, not put to sleep): its decoders can take a value now.
bool ChipIsAwake(const CDevice* Device) {
  // Both a chip work area and the D0 or D1 power state are required. D2, D3 or a missing work area
  // mean the value only waits in its setting.
  DEVICE_POWER_STATE state = LoadShared(Device->m_nPowerState);
  return Device->m_pChipWorkArea != nullptr && (state == PowerDeviceD0 || state == PowerDeviceD1);
}

// Flags and Capabilities are answered as 0 whatever the control.
NTSTATUS GetProcAmp(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  CDevice* device = DeviceOfIrp(Irp);
  FilterContext* filter = FilterContextOfIrp(Irp);
  if (device == nullptr || filter == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  ULONG* setting = ProcAmpSetting(device, Request->Id, filter->Channel);
  if (setting == nullptr) return STATUS_NOT_SUPPORTED;
  auto* answer = static_cast<KSPROPERTY_VIDEOPROCAMP_S*>(Data);
  // ReadSetting strips the pending mark, so a value set while the chip slept reads back as the
  // plain value.
  answer->Value = static_cast<LONG>(ReadSetting(*setting));
  answer->Flags = 0;
  answer->Capabilities = 0;
  Irp->IoStatus.Information = sizeof *answer;
  return STATUS_SUCCESS;
}

NTSTATUS SetProcAmp(PIRP Irp, PKSIDENTIFIER Request, PVOID Data) {
  CDevice* device = DeviceOfIrp(Irp);
  FilterContext* filter = FilterContextOfIrp(Irp);
  if (device == nullptr || filter == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  ULONG* setting = ProcAmpSetting(device, Request->Id, filter->Channel);
  if (setting == nullptr) return STATUS_NOT_SUPPORTED;
  auto value = static_cast<ULONG>(static_cast<const KSPROPERTY_VIDEOPROCAMP_S*>(Data)->Value);
  // The new value goes in already marked as pending, and the previous one comes back without its
  // mark for the comparison. Setting brightness 128 over 128 returns at once, with the word still
  // marked.
  ULONG previous = ExchangeShared(*setting, value | kSettingPendingBit) & kSettingValueMask;
  if (value == previous) return STATUS_SUCCESS;
  if (!ChipIsAwake(device)) return STATUS_SUCCESS;  // video start programs the decoders from the settings
  // Only a changed value on an awake chip reaches the decoders here, and this call's status
  // becomes the set's result.
  return CDevice_ApplyPictureControls(device);
}

// Each control covers 0 to 255 in steps of 1 with the listed default, as answered to a
// basic-support query through the item's values pointer.
UlongValues g_BrightnessValues(0, 255, 128);
UlongValues g_ContrastValues(0, 255, 100);
UlongValues g_HueValues(0, 255, 128);
UlongValues g_SaturationValues(0, 255, 128);
UlongValues g_SharpnessValues(0, 255, 16);

#define PROCAMP_ITEM(id, values)                                                                               \
  DEFINE_KSPROPERTY_ITEM(id, GetProcAmp, sizeof(KSPROPERTY_VIDEOPROCAMP_S), sizeof(KSPROPERTY_VIDEOPROCAMP_S), \
                         SetProcAmp, &(values).Values, 0, nullptr, nullptr, 0)

// Each item takes a full KSPROPERTY_VIDEOPROCAMP_S for both the request and the data, and gets and
// sets through the same two handlers.
DEFINE_KSPROPERTY_TABLE(kProcAmpItems){
    PROCAMP_ITEM(KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, g_BrightnessValues),
    PROCAMP_ITEM(KSPROPERTY_VIDEOPROCAMP_CONTRAST, g_ContrastValues),
    PROCAMP_ITEM(KSPROPERTY_VIDEOPROCAMP_HUE, g_HueValues),
    PROCAMP_ITEM(KSPROPERTY_VIDEOPROCAMP_SATURATION, g_SaturationValues),
    PROCAMP_ITEM(KSPROPERTY_VIDEOPROCAMP_SHARPNESS, g_SharpnessValues),
};

}  // namespace

const KSPROPERTY_SET g_VideoProcAmpPropertySet =
    DEFINE_KSPROPERTY_SET(&PROPSETID_VIDCAP_VIDEOPROCAMP, SIZEOF_ARRAY(kProcAmpItems), kProcAmpItems, 0, nullptr);
