// Input and picture settings: input selection with its audio input, channel switching, copy
// protection, signal status, the analog video switches and the per-stream picture settings of
// the uncompressed streams.
#include "driver/ks/custom/custom_handler_table.h"
#include "platform/kernel/wdm.h"

namespace {

// Bound checked by the preview crop handlers and passed as the array length of every per-stream
// CP_ARRAY entry below.
constexpr ULONG kAnalog = kSettingChannels;  // 16 stream indexes for analog video settings

// Input 2 takes audio input 4, inputs 0, 1 and 3 audio input 3 (input 3 is kept as 0).
NTSTATUS SetVideoInput(const CustomRequest& r) {
  CDevice* d = r.Device;
  // kReadMask drops flag bits, so a caller cannot pass kChangedFlag through the input number.
  ULONG input = r.Word() & kReadMask;
  // The current audio input is read only as a default. Because audioChosen is false for unknown
  // inputs, this value is never written back.
  ULONG audio = ReadSetting(d->m_nAnalogCrossbarAudioInputProperty) & kReadMask;
  bool audioChosen = true;
  switch (input) {
    case 0:
    case 1:
      audio = 3;
      break;
    case 2:
      audio = 4;
      break;
    case 3:
      input = 0;
      audio = 3;
      break;
    // Inputs above 3 are still stored as given. The audio input is left unchanged.
    default:
      audioChosen = false;
      break;
  }
  StoreSetting(d->m_nAnalogCrossbarVideoInputProperty, input | kChangedFlag);
  // Every manual selection turns auto-scan off.
  StoreSetting(d->m_nAnalogCrossbarVideoInputAutoScanProperty, 0);
  if (audioChosen) StoreSetting(d->m_nAnalogCrossbarAudioInputProperty, audio | kChangedFlag);
  return STATUS_SUCCESS;
}

NTSTATUS GetCopyProtection(const CustomRequest& r) {
  const ULONG macrovision = ReadSetting(r.Device->m_nAnalogCopyProtMacrovisionProperty) & kReadMask;
  const ULONG cgmsa = ReadSetting(r.Device->m_nAnalogCopyProtCgmsaProperty) & kReadMask;
  // Macrovision 0 with CGMS-A 1 reports 3. Any other pair reports the Macrovision level alone, so
  // Macrovision 2 gives 2 whatever CGMS-A holds.
  r.PutWord(macrovision == 0 && cgmsa == 1 ? 3 : macrovision);
  return STATUS_SUCCESS;
}

// Three channel-table words plus the lock mask that matches them.
struct SplitTables {
  ULONG A, B, C, LockMask;
};

// Each lock mask equals what LockMaskOf computes from its tables. Modes 0 and 1 visit channel 0
// only (mask 1). Mode 2 alternates 0 and 1 (mask 3). Mode 3 rotates 0, 1 and 2 (mask 7). Any mode
// from 4 up cycles 0-3 (mask 15).
SplitTables TablesForSplit(ULONG mode) {
  if (mode <= 1) return {0, 0, 0, 1};
  if (mode == 2) return {0x01000100, 0x01000100, 0x01000100, 3};
  if (mode == 3) return {0x00020100, 0x01000201, 0x02010002, 7};
  return {0x03020100, 0x03020100, 0x03020100, 15};
}

NTSTATUS SetSplit(const CustomRequest& r) {
  CDevice* d = r.Device;
  const ULONG mode = r.Word();
  // The mode is stored raw, without kReadMask or kChangedFlag.
  StoreSetting(d->m_nCustomAnalogVideoSplitProperty, mode);
  const SplitTables t = TablesForSplit(mode);
  StoreSetting(d->m_nCustomAnalogVideoSwitchChannelTablePropertyA, t.A);
  StoreSetting(d->m_nCustomAnalogVideoSwitchChannelTablePropertyB, t.B);
  StoreSetting(d->m_nCustomAnalogVideoSwitchChannelTablePropertyC, t.C);
  StoreSetting(d->m_nCustomAnalogVideoSwitchLockMaskProperty, t.LockMask);
  return STATUS_SUCCESS;
}

// A byte 0-3 of any table word marks that channel as one the switch visits.
ULONG LockMaskOf(const ULONG (&words)[3]) {
  // A zero byte counts as channel 0, so even an all-zero word sets bit 0.
  ULONG mask = 0;
  for (ULONG word : words) {
    for (ULONG b = 0; b < 4; ++b) {
      // For example, 0x03020100 yields channels 0, 1, 2 and 3, giving a mask of 15. 0xFF bytes and
      // any byte of 4 or more are ignored.
      const ULONG channel = (word >> (8 * b)) & 0xFF;
      if (channel < 4) mask |= 1u << channel;
    }
  }
  return mask;
}

NTSTATUS GetChannelTable(const CustomRequest& r) {
  CDevice* d = r.Device;
  // The three words go to word positions 0-2 as stored, unmasked.
  r.PutWord(ReadSetting(d->m_nCustomAnalogVideoSwitchChannelTablePropertyA), 0);
  r.PutWord(ReadSetting(d->m_nCustomAnalogVideoSwitchChannelTablePropertyB), 1);
  r.PutWord(ReadSetting(d->m_nCustomAnalogVideoSwitchChannelTablePropertyC), 2);
  return STATUS_SUCCESS;
}

// The signal-present mask stays the service thread's: it reports signal, the lock mask reports
// which channels the switch visits.
NTSTATUS SetChannelTable(const CustomRequest& r) {
  CDevice* d = r.Device;
  // All three words are read first, so the lock mask is computed from exactly the words stored.
  const ULONG words[3] = {r.Word(0), r.Word(1), r.Word(2)};
  StoreSetting(d->m_nCustomAnalogVideoSwitchChannelTablePropertyA, words[0]);
  StoreSetting(d->m_nCustomAnalogVideoSwitchChannelTablePropertyB, words[1]);
  StoreSetting(d->m_nCustomAnalogVideoSwitchChannelTablePropertyC, words[2]);
  // Recomputed on every table set, which replaces the mask SetSplit stored.
  StoreSetting(d->m_nCustomAnalogVideoSwitchLockMaskProperty, LockMaskOf(words));
  return STATUS_SUCCESS;
}

NTSTATUS GetResolutionTable(const CustomRequest& r) {
  CDevice* d = r.Device;
  r.PutWord(ReadSetting(d->m_nCustomAnalogVideoSwitchResolutionTablePropertyA), 0);
  r.PutWord(ReadSetting(d->m_nCustomAnalogVideoSwitchResolutionTablePropertyB), 1);
  r.PutWord(ReadSetting(d->m_nCustomAnalogVideoSwitchResolutionTablePropertyC), 2);
  return STATUS_SUCCESS;
}

// Unlike the channel table, setting this derives no lock mask.
NTSTATUS SetResolutionTable(const CustomRequest& r) {
  CDevice* d = r.Device;
  StoreSetting(d->m_nCustomAnalogVideoSwitchResolutionTablePropertyA, r.Word(0));
  StoreSetting(d->m_nCustomAnalogVideoSwitchResolutionTablePropertyB, r.Word(1));
  StoreSetting(d->m_nCustomAnalogVideoSwitchResolutionTablePropertyC, r.Word(2));
  return STATUS_SUCCESS;
}

NTSTATUS GetDecoderStatus(const CustomRequest& r) {
  const ULONG mask = ReadSetting(r.Device->m_nSignalPresentMask);
  // With clone filters on, the caller gets the whole signal-present mask.
  if (ReadSetting(r.Device->m_nCustomCloneFiltersProperty) != 0) {
    r.PutWord(mask);
  } else {
    // Otherwise the caller gets the single bit of its own channel. For example, mask 0b0101 with
    // channel 2 gives 1. Channels of 32 or more get 0 rather than a shift past the width of the
    // ULONG.
    r.PutWord(r.Channel < 32 ? (mask >> r.Channel) & 1 : 0);
  }
  return STATUS_SUCCESS;
}

NTSTATUS GetFrameRateEx(const CustomRequest& r) {
  const ULONG rate = ReadSetting(r.Device->m_nCustomAnalogVideoFrameRateProperty);
  const bool interlaced = ReadSetting(r.Device->m_nCustomAnalogVideoInterleavedProperty) != 0;
  // Interlaced rates are halved with truncation: 60 gives 30, and 25 gives 12.
  r.PutWord(interlaced ? rate / 2 : rate);
  return STATUS_SUCCESS;
}

NTSTATUS GetSeamlessSwitch(const CustomRequest& r) {
  // Returned unmasked. Entry 381 has no setter, so this handler only reads.
  const ULONG value = ReadSetting(r.Device->m_nCustomAnalogVideoSeamlessSwitchProperty);
  DbgPrint("CDevice::OnGetCustomAnalogVideoNativeColorSpaceProperty( %d )\n", value);
  r.PutWord(value);
  return STATUS_SUCCESS;
}

// The crop rectangle of an uncompressed stream.
NTSTATUS GetPreviewCrop(const CustomRequest& r) {
  CDevice* d = r.Device;
  const ULONG i = r.SettingsIndex;
  // An index of kAnalog or more returns success and writes no words.
  if (i >= kAnalog) return STATUS_SUCCESS;
  // X, Y, W and H go to word positions 0-3. kReadMask removes the kChangedFlag that SetPreviewCrop
  // stored.
  r.PutWord(ReadSetting(d->m_nCustomAnalogVideoCropXProperty[i]) & kReadMask, 0);
  r.PutWord(ReadSetting(d->m_nCustomAnalogVideoCropYProperty[i]) & kReadMask, 1);
  r.PutWord(ReadSetting(d->m_nCustomAnalogVideoCropWProperty[i]) & kReadMask, 2);
  r.PutWord(ReadSetting(d->m_nCustomAnalogVideoCropHProperty[i]) & kReadMask, 3);
  return STATUS_SUCCESS;
}

NTSTATUS SetPreviewCrop(const CustomRequest& r) {
  CDevice* d = r.Device;
  const ULONG i = r.SettingsIndex;
  if (i >= kAnalog) return STATUS_SUCCESS;
  // Each of the four values is flagged as changed on its own.
  StoreSetting(d->m_nCustomAnalogVideoCropXProperty[i], r.Word(0) | kChangedFlag);
  StoreSetting(d->m_nCustomAnalogVideoCropYProperty[i], r.Word(1) | kChangedFlag);
  StoreSetting(d->m_nCustomAnalogVideoCropWProperty[i], r.Word(2) | kChangedFlag);
  StoreSetting(d->m_nCustomAnalogVideoCropHProperty[i], r.Word(3) | kChangedFlag);
  return STATUS_SUCCESS;
}

// Flag on set, mask on get. Most per-stream arrays below use this pair; the mirror and scale-type
// arrays only mask on get.
constexpr USHORT kFlagged = kFlagOnSet | kMaskOnGet;

// Each row ties one property id to a setting or to handlers. Rows 201, 203 and 381 are written out
// in full, pairing one handler with the RegistrySettings offset of its setting and a count of 1.
// Rows 352-354 reach elements 1-3 of the frame-count array that row 351 serves per stream.
constexpr CustomHandlerEntry kEntries[] = {
    CP_ARRAY(200, m_nCustomAnalogVideoDeinterlaceTypeProperty, WordShape::kStream, kAnalog, kFlagged),
    {201, nullptr, SetVideoInput, WordHome::kSettings, WordShape::kDevice, kClear27OnGet,
     static_cast<ULONG>(offsetof(RegistrySettings, m_nAnalogCrossbarVideoInputProperty)), 1, nullptr, nullptr},
    CP_HANDLERS(202, GetCopyProtection, nullptr),
    {203, nullptr, SetSplit, WordHome::kSettings, WordShape::kDevice, kRuleNone,
     static_cast<ULONG>(offsetof(RegistrySettings, m_nCustomAnalogVideoSplitProperty)), 1, nullptr, nullptr},
    CP_SETTING(204, m_nAnalogVideoProcAmpGainProperty[0], kClear27OnGet | kFlagOnSet),
    CP_SETTING(205, m_nCustomAnalogVideoSwitchSpeedProperty, kRuleNone),
    CP_HANDLERS(206, GetChannelTable, SetChannelTable),
    CP_HANDLERS(207, GetResolutionTable, SetResolutionTable),
    CP_SETTING(208, m_nCustomAnalogVideoFrameRateProperty, kRuleNone),
    CP_SETTING_LOG(209, m_nCustomAnalogVideoScaleOutputProperty, kLogPlain,
                   "CDevice::OnGetCustomAnalogVideoScaleOutputProperty()\n",
                   "CDevice::OnSetCustomAnalogVideoScaleOutputProperty()\n"),
    CP_SETTING(210, m_nCustomAnalogVideoResolutionProperty, kRuleNone),
    CP_UNCHANGED(211),
    CP_ARRAY(212, m_nCustomAnalogVideoDemiseTypeProperty, WordShape::kStream, kAnalog, kFlagged),
    CP_SETTING(214, m_nCustomAnalogVideo720OutputProperty, kRuleNone),
    CP_SETTING(215, m_nCustomAnalogVideoUStreamPatchProperty, kRuleNone),
    CP_SETTING(216, m_nCustomAnalogVideoQueueBufferSizeProperty, kRuleNone),
    CP_ARRAY(217, m_nCustomAnalogVideoDenoiseTypeProperty, WordShape::kStream, kAnalog, kFlagged),
    CP_SETTING(218, m_nCustomAnalogVideoFlexibleFpsPatchProperty, kRuleNone),
    CP_SETTING(219, m_nCustomAnalogVideoAutoPhaseTypeProperty[0], kClear27OnGet),
    CP_SETTING(220, m_nCustomAnalogVideoFlexibleResolutionPatchProperty, kRuleNone),
    CP_UNCHANGED(221),
    CP_UNCHANGED(222),
    CP_SETTING(223, m_nCustomAnalogVideoInterleavedProperty, kRuleNone),
    CP_SETTING(224, m_nCustomAnalogVideoVgaAspectRatioProperty, kRuleNone),
    CP_SETTING(225, m_nCustomAnalogVideoVgaHActiveProperty, kRuleNone),
    CP_SETTING(226, m_nCustomAnalogVideoPinTopologyProperty, kRuleNone),
    CP_UNCHANGED(227),
    CP_HANDLERS(230, GetDecoderStatus, nullptr),
    CP_SETTING_LOG(231, m_nCustomAnalogVideoColorRangeProperty, kLogValue, nullptr,
                   "CDevice::OnSetCustomAnalogVideoColorRangeProperty( %08X )\n"),
    CP_SETTING(232, m_nAnalogCrossbarVideoInputAutoScanProperty, kRuleNone),
    CP_SETTING(234, m_nCustomAnalogVideoSogProperty, kRuleNone),
    CP_SETTING(235, m_nCustomAnalogVideoDviYCbCrProperty, kRuleNone),
    CP_SETTING(236, m_nCustomAnalogVideoVbiLinesEnableProperty, kRuleNone),
    CP_SETTING(237, m_nCustomAnalogVideoVbiLinesProperty, kRuleNone),
    CP_SETTING(238, m_nCustomAnalogVideoSkypePatchProperty, kRuleNone),
    CP_SETTING(239, m_nCustomAnalogVideoConnectionsProperty, kRuleNone),
    CP_SETTING(240, m_nCustomAnalogVideoInputEqProperty, kRuleNone),
    CP_UNCHANGED(241),
    CP_ARRAY(244, m_nCustomAnalogVideoVerticalMirrorProperty, WordShape::kStream, kAnalog, kMaskOnGet),
    CP_ARRAY(245, m_nCustomAnalogVideoHorizontalMirrorProperty, WordShape::kStream, kAnalog, kMaskOnGet),
    CP_ARRAY(246, m_nCustomAnalogVideoSkipFrameRateProperty, WordShape::kStream, kAnalog, kFlagged),
    CP_ARRAY(247, m_nCustomAnalogVideoAvgFrameRateProperty, WordShape::kStream, kAnalog, kFlagged),
    CP_SETTING(248, m_nCustomAnalogVideoInputBandwidthProperty, kRuleNone),
    CP_ARRAY(249, m_nCustomAnalogVideoRotateProperty, WordShape::kStream, kAnalog, kFlagged),
    CP_SETTING(271, m_nCustomAnalogVideoSdiSingalStatusProperty, kRuleNone),
    CP_SETTING(272, m_nCustomAnalogVideoDirectDMAProperty, kRuleNone),
    CP_SETTING(273, m_nCustomAnalogVideoSubEncoderEnableProperty, kRuleNone),
    CP_HANDLERS(274, GetFrameRateEx, nullptr),
    CP_ARRAY(275, m_nCustomAnalogVideoScaleTypeProperty, WordShape::kStream, kAnalog, kMaskOnGet),
    CP_STATE(276, CompanyMedical, kRuleNone),
    CP_SETTING(277, m_nCustomAnalogVideoHotPlugEnableProperty, kRuleNone),
    CP_SETTING_LOG(278, m_nCustomAnalogVideoRGBColorConvertColorRangeProperty, kLogValue,
                   "CDevice::OnGetCustomAnalogVideoRGBColorConvertColorRangeProperty( %d )\n",
                   "CDevice::OnSetCustomAnalogVideoRGBColorConvertColorRangeProperty( %d )\n"),
    CP_SETTING_LOG(279, m_nCustomAnalogVideoHVSyncDelayProperty, kLogValue,
                   "CDevice::OnGetCustomAnalogVideoHVSyncDelayProperty( %d )\n",
                   "CDevice::OnSetCustomAnalogVideoHVSyncDelayProperty( %d )\n"),
    CP_SETTING(290, m_nCustomAnalogActiveSubChannelNumberProperty, kRuleNone),
    CP_ARRAY_LOG(350, m_nCustomPreviewVideoResolutionProperty, WordShape::kStream, kAnalog, kFlagged | kLogIndexValue,
                 "CDevice::OnGetCustomPreviewVideoResolutionProperty( %d \xA1\xD1 %d )\n",
                 "CDevice::OnSetCustomPreviewVideoResolutionProperty( %d \xA1\xD1 %d )\n"),
    CP_ARRAY(351, m_nCustomPreviewVideoFrameCountsProperty, WordShape::kStream, kAnalog, kRuleNone),
    CP_SETTING(352, m_nCustomPreviewVideoFrameCountsProperty[1], kRuleNone),
    CP_SETTING(353, m_nCustomPreviewVideoFrameCountsProperty[2], kRuleNone),
    CP_SETTING(354, m_nCustomPreviewVideoFrameCountsProperty[3], kRuleNone),
    CP_UNCHANGED(370),
    CP_UNCHANGED(371),
    CP_UNCHANGED(373),
    CP_SETTING_LOG(380, m_nCustomAnalogVideoNativeColorSpaceProperty, kLogValue,
                   "CDevice::OnGetCustomAnalogVideoNativeColorSpaceProperty( %d )\n",
                   "CDevice::OnSetCustomAnalogVideoNativeColorSpaceProperty( %d )\n"),
    {381, GetSeamlessSwitch, nullptr, WordHome::kSettings, WordShape::kDevice, kRuleNone,
     static_cast<ULONG>(offsetof(RegistrySettings, m_nCustomAnalogVideoSeamlessSwitchProperty)), 1, nullptr, nullptr},
    CP_SETTING_LOG(382, m_nCustomAnalogVideoMaxChannelSizeProperty, kLogValue,
                   "CDevice::OnGetCustomAnalogVideoMaxChannelSizeProperty( %d )\n",
                   "CDevice::OnSetCustomAnalogVideoMaxChannelSizeProperty( %d )\n"),
    CP_ARRAY(383, m_nCustomAnalogVideoDeboundaryTypeProperty, WordShape::kStream, kAnalog, kFlagged),
    CP_SETTING(384, m_nCustomAnalogVideoVbiTimeCodeLineProperty, kRuleNone),
    CP_SETTING(386, m_nCustomAnalogVideoLogoProperty, kRuleNone),
    CP_SETTING(387, m_nCustomAnalogVideoBT2020toBT709Property, kRuleNone),
    CP_SETTING(388, m_nCustomAnalogVideoAltBT2020toBT709Property, kRuleNone),
    CP_SETTING(389, m_nCustomAnalogVideoInterleavedPinConfigProperty, kRuleNone),
    CP_HANDLERS(390, GetPreviewCrop, SetPreviewCrop),
    CP_SETTING(391, m_nCustomAnalogVideoSDILevelBSupportProperty, kRuleNone),
    CP_SETTING(392, m_nAnalogCrossbarVideoInputAutoScanMaskProperty, kRuleNone),
    CP_SETTING(393, m_nAnalogCrossbarVideoInputAutoScanTimeOutProperty, kRuleNone),
    CP_SETTING_LOG(394, m_nCustomAnalogVideoNativeColorDeepProperty, kLogValue,
                   "CDevice::OnGetCustomAnalogVideoNativeColorDeepProperty( %d )\n",
                   "CDevice::OnSetCustomAnalogVideoNativeColorDeepProperty( %d )\n"),
    CP_SETTING(395, m_nCustomAnalogVideoLogoDurationProperty, kRuleNone),
    CP_SETTING(722, m_nCustomAnalogVideoHDR2SDRProperty, kRuleNone),
};

}  // namespace

const CustomHandlerGroup g_VideoInputHandlers = GroupOf(kEntries);
