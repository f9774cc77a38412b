// Output sizes (custom and largest) and the audio settings; the volume reaches the card's gain
// registers at once while the chip runs.
#include "driver/hw/reconfiguration.h"
#include "driver/ks/custom/custom_handler_table.h"
#include "platform/kernel/wdm.h"

namespace {

// Width in bits 16-31, height in bits 0-15; a width below 8 or a height below 2 changes nothing.
void StoreSize(ULONG& word, ULONG value) {
  const ULONG width = (value >> 16) & 0xFFF8;
  const ULONG height = value & 0xFFFE;
  if (width == 0 || height == 0) return;
  StoreSetting(word, (width << 16) | height);
}

NTSTATUS SetCustomizedResolution(const CustomRequest& r) {
  StoreSize(r.Device->m_nCustomAnalogVideoCustomizedResolutionProperty, r.Word());
  return STATUS_SUCCESS;
}

NTSTATUS SetMaximalResolution(const CustomRequest& r) {
  StoreSize(r.Device->m_nCustomAnalogVideoMaximalResolutionProperty, r.Word());
  return STATUS_SUCCESS;
}

// Stopped or asleep the gain is kept and reaches the registers with the next video start, which
// sets up the audio path again.
NTSTATUS SetVolume(const CustomRequest& r) {
  const ULONG volume = r.Word();
  StoreSetting(r.Device->m_nCustomAnalogAudioVolumeProperty, volume);
  DbgPrint("CDevice::OnSetCustomAnalogAudioVolumeProperty( %d )\n", volume);
  if (ChipAccessible(r.Device)) {
    CDevice_SetAudioGain(r.Device, volume);
  } else {
    WriteULongRelease(&r.Device->m_Custom.AudioGainPending, 1);
  }
  return STATUS_SUCCESS;
}

NTSTATUS SetFrameOutputSize(const CustomRequest& r) {
  const ULONG size = (r.Word() + 15) & ~15u;
  StoreSetting(r.Device->m_nCustomAnalogAudioFrameOutputSizeProperty, size);
  DbgPrint("CDevice::OnSetCustomAnalogAudioFrameOutputSizeProperty( %d )\n", size);
  return STATUS_SUCCESS;
}

NTSTATUS GetSpecialCameraInput(const CustomRequest& r) {
  r.PutWord(ReadSetting(r.Device->m_nCustomSpecialCameraInputProperty) > 1 ? 1 : ReadSetting(r.Device->m_nCustomSpecialCameraInputProperty));
  return STATUS_SUCCESS;
}

NTSTATUS SetSpecialCameraInput(const CustomRequest& r) {
  StoreSetting(r.Device->m_nCustomSpecialCameraInputProperty, r.Word() > 1 ? 1 : r.Word());
  return STATUS_SUCCESS;
}

// The audio settings of a stream index: frequency with neither flag nor mask.
constexpr ULONG kAudioIndexes = kSettingChannels;

constexpr CustomHandlerEntry kSizeEntries[] = {
    {233, nullptr, SetCustomizedResolution, WordHome::kSettings, WordShape::kDevice, kRuleNone,
     static_cast<ULONG>(offsetof(RegistrySettings, m_nCustomAnalogVideoCustomizedResolutionProperty)), 1, nullptr, nullptr},
    {242, nullptr, SetMaximalResolution, WordHome::kSettings, WordShape::kDevice, kRuleNone,
     static_cast<ULONG>(offsetof(RegistrySettings, m_nCustomAnalogVideoMaximalResolutionProperty)), 1, nullptr, nullptr},
};

constexpr CustomHandlerEntry kAudioEntries[] = {
    CP_SETTING(250, m_nCustomAnalogAudioStereoSystemProperty, kRuleNone),
    {251, nullptr, SetVolume, WordHome::kSettings, WordShape::kDevice, kRuleNone,
     static_cast<ULONG>(offsetof(RegistrySettings, m_nCustomAnalogAudioVolumeProperty)), 1, nullptr, nullptr},
    CP_SETTING(252, m_nCustomAnalogAudioPinTopologyProperty, kRuleNone),
    CP_SETTING(253, m_nCustomAnalogAudioSampleFrequencyProperty, kRuleNone),
    CP_SETTING(254, m_nCustomAnalogAudioPassThroughProperty, kRuleNone),
    // A set of the audio input transfers nothing: input selection (id 201) chooses it.
    {255, nullptr, [](const CustomRequest&) { return STATUS_SUCCESS; }, WordHome::kSettings, WordShape::kDevice,
     kClear27OnGet, static_cast<ULONG>(offsetof(RegistrySettings, m_nAnalogCrossbarAudioInputProperty)), 1, nullptr,
     nullptr},
    {256, nullptr, SetFrameOutputSize, WordHome::kSettings, WordShape::kDevice, kRuleNone,
     static_cast<ULONG>(offsetof(RegistrySettings, m_nCustomAnalogAudioFrameOutputSizeProperty)), 1, nullptr, nullptr},
    CP_SETTING(257, m_nCustomAnalogAudio8chI2sEnableProperty, kRuleNone),
    CP_HANDLERS(270, GetSpecialCameraInput, SetSpecialCameraInput),
    CP_ARRAY_LOG(360, m_nCustomPreviewAudioSampleFrequencyProperty, WordShape::kStream, kAudioIndexes, kLogIndexValue,
                 "CDevice::OnGetCustomPreviewAudioSampleFrequencyProperty( %d \xA1\xD1 %d )\n",
                 "CDevice::OnSetCustomPreviewAudioSampleFrequencyProperty( %d \xA1\xD1 %d )\n"),
    CP_ARRAY(361, m_nCustomPreviewAudioFrameCountsProperty, WordShape::kStream, kAudioIndexes, kRuleNone),
};

}  // namespace

const CustomHandlerGroup g_SizeHandlers = GroupOf(kSizeEntries);
const CustomHandlerGroup g_AudioHandlers = GroupOf(kAudioEntries);
