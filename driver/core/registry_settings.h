// Every registry setting of a card, mirrored in the device object: one field per value of the
// card's driver key, with per-channel (16) and per-stream (32) arrays and the custom timing table.
// The tables in registry_settings_table.cpp give each value its name, default and save rule.
#pragma once

#include <cstddef>

#include "platform/kernel/wdm.h"

// Mirrors every value of the card's driver key in one flat structure, and describes those values
// with tables of name, default, save rule and byte offset, so code can find any field from its
// table entry by offset. Scalar entries cover the single fields, which are 4 or 8 bytes wide. The
// channel and stream tables each describe a whole array by its first element. The timing name
// arrays cover the signed 16-bit grid. Sixteen channel entries give each per-channel setting an
// array of 64 bytes. Changing any of these bounds moves every field declared after the arrays.
constexpr int kSettingChannels = 16;
constexpr int kSettingStreams = 32;
// The timing grid holds 10 × 2 × 11 = 220 SHORT values, which is 440 bytes; the set and field
// counts also size the two name arrays declared at the end.
constexpr int kTimingEntries = 10;
constexpr int kTimingSets = 2;
constexpr int kTimingFields = 11;
// Counted in WCHARs, so the directory field takes 512 bytes.
constexpr int kDeviceInfoDirectoryChars = 256;

// Plain data with no constructor: a field gets a value only through code that reaches it by its
// Offset, and a stream array that no table lists keeps the zero it starts with.
struct RegistrySettings {
  // A setter may leave the pending marks of board.h in the high bits of a word until an applier
  // clears them, so a raw read of a field is not always the bare value.
  ULONG m_nDigitalTunerDemodulationTypeProperty;
  ULONG m_nDigitalTunerCurrentFrequencyProperty;
  ULONG m_nDigitalTunerFrequencyMultiplierProperty;
  ULONG m_nDigitalTunerBandwidthProperty;
  ULONG m_nDigitalTunerSignalPresentProperty;
  ULONG m_nDigitalTunerSignalLockedProperty;
  ULONG m_nDigitalTunerSignalStrengthProperty;
  ULONG m_nDigitalTunerSignalQualityProperty;
  ULONG m_nDigitalTunerSignalSnrProperty;
  ULONG m_nDigitalTunerSignalBerProperty;
  ULONG m_nDigitalTunerSignalPerProperty;
  ULONG m_nDigitalTunerSignalUpdatingProperty;
  ULONG m_nDigitalTunerEncryptKey0;
  ULONG m_nDigitalTunerEncryptKey1;
  ULONG m_nDigitalTunerEncryptKey2;
  ULONG m_nDigitalTunerEncryptKey3;
  // The sixteen fields from here repeat the sixteen above, name for name with a B suffix, each a
  // separate word.
  ULONG m_nDigitalTunerDemodulationTypePropertyB;
  ULONG m_nDigitalTunerCurrentFrequencyPropertyB;
  ULONG m_nDigitalTunerFrequencyMultiplierPropertyB;
  ULONG m_nDigitalTunerBandwidthPropertyB;
  ULONG m_nDigitalTunerSignalPresentPropertyB;
  ULONG m_nDigitalTunerSignalLockedPropertyB;
  ULONG m_nDigitalTunerSignalStrengthPropertyB;
  ULONG m_nDigitalTunerSignalQualityPropertyB;
  ULONG m_nDigitalTunerSignalSnrPropertyB;
  ULONG m_nDigitalTunerSignalBerPropertyB;
  ULONG m_nDigitalTunerSignalPerPropertyB;
  ULONG m_nDigitalTunerSignalUpdatingPropertyB;
  ULONG m_nDigitalTunerEncryptKey0B;
  ULONG m_nDigitalTunerEncryptKey1B;
  ULONG m_nDigitalTunerEncryptKey2B;
  ULONG m_nDigitalTunerEncryptKey3B;
  ULONG m_nAnalogCameraControlPanProperty;
  ULONG m_nAnalogCameraControlTiltProperty;
  ULONG m_nAnalogCameraControlRollProperty;
  ULONG m_nAnalogCameraControlZoomProperty;
  ULONG m_nAnalogCameraControlExposureProperty;
  ULONG m_nAnalogCameraControlIrisProperty;
  ULONG m_nAnalogCameraControlFocusProperty;
  ULONG m_nAnalogVideoDecoderStandardProperty_AVS;
  ULONG m_nAnalogVideoDecoderStandardProperty;
  ULONG m_nAnalogVideoDecoderStatusProperty;
  ULONG m_nAnalogVideoDecoderOutputEnableProperty;
  ULONG m_nAnalogVideoDecoderVCRTimingProperty;
  ULONG m_nAnalogVideoDecoderStandardNtscOnlyProperty;
  ULONG m_nAnalogVideoDecoderStandardPalOnlyProperty;
  ULONG m_nAnalogVideoDecoderStandardAutoProperty;
  ULONG m_nAnalogCopyProtMacrovisionProperty;
  ULONG m_nAnalogCopyProtCgmsaProperty;
  ULONG m_nAnalogCrossbarVideoInputProperty;
  ULONG m_nAnalogCrossbarVideoInputAutoScanProperty;
  ULONG m_nAnalogCrossbarVideoInputAutoScanTimeOutProperty;
  ULONG m_nAnalogCrossbarVideoInputAutoScanMaskProperty;
  ULONG m_nAnalogCrossbarVideoOutputProperty;
  ULONG m_nAnalogCrossbarAudioInputProperty;
  ULONG m_nAnalogCrossbarAudioOutputProperty;
  ULONG m_nAnalogTVAudioModeProperty;
  ULONG m_nAnalogAudioVolumeLevelProperty0;
  ULONG m_nAnalogAudioVolumeLevelProperty1;
  ULONG m_nAnalogTunerModeProperty;
  ULONG m_nAnalogTunerInputProperty;
  ULONG m_nAnalogTunerStandardProperty;
  ULONG m_nAnalogTunerCountryProperty;
  ULONG m_nAnalogTunerCurrentFrequencyProperty;
  ULONG m_nCustomProcessorTechnologyProperty;
  ULONG m_nCustomSoftwareUIProperty;
  ULONG m_nCustomSoftwareUILanguageProperty;
  ULONG m_nCustomMunaulUsbPipeSelectProperty;
  ULONG m_nCustomUsbSelectiveSuspendEnableProperty;
  ULONG m_nCustomPrintDebugInfoProperty;
  ULONG m_nCustomSiliconTunerStandardProperty;
  ULONG m_nCustomSiliconTunerTypeProperty;
  ULONG m_nCustomDriverTechnologyProperty;
  ULONG m_nCustomDebugPrintsProperty;
  ULONG m_nCustomEdidModeSelectProperty;
  ULONG m_nCustomDriverTestManagerPlatformProperty;
  ULONG m_nCustomAnalogVideoSplitProperty;
  ULONG m_nCustomAnalogVideoSwitchSpeedProperty;
  ULONG m_nCustomAnalogVideoSwitchLockMaskProperty;
  ULONG m_nCustomAnalogVideoSwitchChannelTablePropertyA;
  ULONG m_nCustomAnalogVideoSwitchChannelTablePropertyB;
  ULONG m_nCustomAnalogVideoSwitchChannelTablePropertyC;
  ULONG m_nCustomAnalogVideoSwitchResolutionTablePropertyA;
  ULONG m_nCustomAnalogVideoSwitchResolutionTablePropertyB;
  ULONG m_nCustomAnalogVideoSwitchResolutionTablePropertyC;
  ULONG m_nCustomAnalogVideoResolutionProperty;
  ULONG m_nCustomAnalogVideoFrameRateProperty;
  ULONG m_nCustomAnalogVideoInterleavedProperty;
  ULONG m_nCustomAnalogVideoScaleOutputProperty;
  ULONG m_nCustomAnalogVideoInputProperty;
  ULONG m_nCustomAnalogVideoDropCountProperty;
  ULONG m_nCustomAnalogVideoLockCountProperty;
  // A 64-bit counter, whose scalar entry has Width 8; as a ULONGLONG following a ULONG it may sit
  // after alignment padding, so it is located by its Offset, not by the previous field's end.
  ULONGLONG m_nCustomAnalogVideoTotalOutputFrames;
  ULONG m_nCustomAnalogVideo720OutputProperty;
  ULONG m_nCustomAnalogVideoUStreamPatchProperty;
  ULONG m_nCustomAnalogVideoQueueBufferSizeProperty;
  ULONG m_nCustomAnalogVideoFlexibleFpsPatchProperty;
  ULONG m_nCustomAnalogVideoFlexibleResolutionPatchProperty;
  ULONG m_nCustomAnalogVideoVgaAspectRatioProperty;
  ULONG m_nCustomAnalogVideoVgaHActiveProperty;
  ULONG m_nCustomAnalogVideoPinTopologyProperty;
  ULONG m_nCustomAnalogVideoPinTopologyPropertyEx;
  ULONG m_nCustomAnalogVideoColorRangeProperty;
  ULONG m_nCustomAnalogVideoSogProperty;
  ULONG m_nCustomAnalogVideoDviYCbCrProperty;
  ULONG m_nCustomAnalogVideoCustomizedResolutionProperty;
  ULONG m_nCustomAnalogVideoVbiLinesEnableProperty;
  ULONG m_nCustomAnalogVideoVbiLinesProperty;
  ULONG m_nCustomAnalogVideoConnectionsProperty;
  ULONG m_nCustomAnalogVideoSkypePatchProperty;
  ULONG m_nCustomAnalogVideoMaximalResolutionProperty;
  ULONG m_nCustomAnalogVideoInputEqProperty;
  ULONG m_nCustomAnalogVideoInputBandwidthProperty;
  ULONG m_nCustomAnalogVideoMultiSyncChannels1;
  ULONG m_nCustomAnalogVideoMultiSyncChannels2;
  ULONG m_nCustomAnalogVideoMultiSyncPositionX1;
  ULONG m_nCustomAnalogVideoMultiSyncPositionY1;
  ULONG m_nCustomAnalogVideoMultiSyncPositionX2;
  ULONG m_nCustomAnalogVideoMultiSyncPositionY2;
  ULONG m_nCustomAnalogVideoMultiSyncPixelFormat;
  ULONG m_nCustomAnalogVideoMultiSyncPixelFormatSequence;
  ULONG m_nCustomAnalogVideoMultiSyncParentType;
  ULONG m_nCustomAnalogVideoSdiSingalStatusProperty;
  ULONG m_nCustomAnalogVideoDirectDMAProperty;
  ULONG m_nCustomAnalogVideoSubEncoderEnableProperty;
  ULONG m_nCustomAnalogVideoHotPlugEnableProperty;
  ULONG m_nCustomAnalogVideoRGBColorConvertColorRangeProperty;
  ULONG m_nCustomAnalogVideoHVSyncDelayProperty;
  ULONG m_nCustomAnalogVideoNativeColorSpaceProperty;
  ULONG m_nCustomAnalogVideoNativeColorDeepProperty;
  ULONG m_nCustomAnalogVideoSeamlessSwitchProperty;
  ULONG m_nCustomAnalogVideoMaxChannelSizeProperty;
  ULONG m_nCustomAnalogVideoTimeCodeEnableProperty;
  ULONG m_nCustomAnalogVideoMixIntEnableProperty;
  ULONG m_nCustomAnalogVideoVbiTimeCodeLineProperty;
  ULONG m_nCustomAnalogVideoLogoProperty;
  ULONG m_nCustomAnalogVideoLogoDurationProperty;
  ULONG m_nCustomAnalogVideoBT2020toBT709Property;
  ULONG m_nCustomAnalogVideoAltBT2020toBT709Property;
  ULONG m_nCustomAnalogVideoInterleavedPinConfigProperty;
  ULONG m_nCustomAnalogVideoSDILevelBSupportProperty;
  ULONG m_nCustomAnalogVideoSDITimecodeAccessProperty;
  ULONG m_nCustomAnalogVideoHDR2SDRProperty;
  ULONG m_nCustomAnalogVideoMultiChannelSupportProperty;
  ULONG m_nCustomAnalogAudioDirectSoundPatchProperty;
  ULONG m_nCustomAnalogAudioStereoSystemProperty;
  ULONG m_nCustomAnalogAudioVolumeProperty;
  ULONG m_nCustomAnalogAudioPinTopologyProperty;
  ULONG m_nCustomAnalogAudioSampleFrequencyProperty;
  ULONG m_nCustomAnalogAudioPassThroughProperty;
  // Two consecutive 64-bit counters, each with a Width 8 entry; a 4-byte access at either Offset
  // would cover only half of the value.
  ULONGLONG m_nCustomAnalogAudioTotalOutputFrames;
  ULONGLONG m_nCustomAnalogAudioTotalOutputBytes;
  ULONG m_nCustomAnalogActiveSubChannelNumberProperty;
  ULONG m_nCustomAnalogAudioDmaDisable;
  ULONG m_nCustomAnalogAudioFrameOutputSizeProperty;
  ULONG m_nCustomAnalogAudio8chI2sEnableProperty;
  ULONG m_nCustomEncoderVideoQueueBufferSizeProperty;
  ULONG m_nCustomOsdTextEnableProperty;
  ULONG m_nCustomSoftwareWatchdogDurationProperty;
  ULONG m_nCustomVirtualCaptureDeviceProperty;
  ULONG m_nCustomGpioDirectionProperty;
  ULONG m_nCustomGpioDataProperty;
  ULONG m_nCustomGpioSupportProperty;
  ULONG m_nCustomCloneFiltersStreamTypeProperty;
  ULONG m_nCustomCloneFiltersProperty;
  ULONG m_nCustomInstancesPossibleProperty;
  ULONG m_nCustomSpecialCameraInputProperty;
  ULONG m_nCustomCrossbarEnableProperty;
  ULONG m_nCustomerVariantSwitchA;
  ULONG m_nCustomerVariantSwitchB;
  ULONG m_nCustomerVariantSwitchC;
  ULONG m_nCustomerVariantSwitchP;
  ULONG m_nCustomerVariantSwitchQ;

  // Per channel (suffix 'A' + channel).
  ULONG m_nAnalogVideoProcAmpBacklightCompensationProperty[kSettingChannels];
  // Channel 5 of this array sits 5 × 4 = 20 bytes past the Offset its ArraySetting gives, and its
  // value name takes the suffix 'A' + 5 = 'F'.
  ULONG m_nAnalogVideoProcAmpBrightnessProperty[kSettingChannels];
  ULONG m_nAnalogVideoProcAmpColorEnableProperty[kSettingChannels];
  ULONG m_nAnalogVideoProcAmpContrastProperty[kSettingChannels];
  ULONG m_nAnalogVideoProcAmpGammaProperty[kSettingChannels];
  ULONG m_nAnalogVideoProcAmpHueProperty[kSettingChannels];
  ULONG m_nAnalogVideoProcAmpSaturationProperty[kSettingChannels];
  ULONG m_nAnalogVideoProcAmpSharpnessProperty[kSettingChannels];
  ULONG m_nAnalogVideoProcAmpWhiteBalanceProperty[kSettingChannels];
  ULONG m_nAnalogVideoProcAmpGainProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoDeinterlaceTypeProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoDemiseTypeProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoDenoiseTypeProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoDeboundaryTypeProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoScaleTypeProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoAutoPhaseTypeProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoVerticalMirrorProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoHorizontalMirrorProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoSkipFrameRateProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoAvgFrameRateProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoRotateProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoCropXProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoCropYProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoCropWProperty[kSettingChannels];
  ULONG m_nCustomAnalogVideoCropHProperty[kSettingChannels];

  // Per stream (suffix 'A' + stream).
  ULONG m_nAnalogVideoCompressionKeyframeRateProperty[kSettingStreams];
  // With 32 streams the suffix runs past 'Z': stream 25 gives 'Z', and streams 26 to 31 take the
  // six characters that follow it in ASCII.
  ULONG m_nAnalogVideoCompressionPfrmesPerKeyframeProperty[kSettingStreams];
  ULONG m_nAnalogVideoCompressionQualityProperty[kSettingStreams];
  ULONG m_nAnalogVideoCompressionOverrideKeyframeProperty[kSettingStreams];
  ULONG m_nCustomPreviewVideoResolutionProperty[kSettingStreams];
  ULONG m_nCustomPreviewVideoFrameCountsProperty[kSettingStreams];
  ULONG m_nCustomPreviewAudioSampleFrequencyProperty[kSettingStreams];
  ULONG m_nCustomPreviewAudioFrameCountsProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoFormatProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoResolutionProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoSkipFrameRateProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoAvgFrameRateProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoBitRateModeProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoPeakBitRateProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoBitRateProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoTroughQualityProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoQualityProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoGopProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoQPStepProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoKeyFrameProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoBframesPerKeyframeProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoProfileProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoLevelProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoEntropyProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoMinQPProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoMaxQPProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoAspectRatioProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoFrameCountsProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoCropXProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoCropYProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoCropWProperty[kSettingStreams];
  ULONG m_nCustomEncoderVideoCropHProperty[kSettingStreams];
  ULONG m_nCustomEncoderAudioFormatProperty[kSettingStreams];
  ULONG m_nCustomEncoderAudioFrequencyProperty[kSettingStreams];
  ULONG m_nCustomEncoderAudioBitRateProperty[kSettingStreams];
  ULONG m_nCustomMotionTemporalSensitivityProperty[kSettingStreams];
  ULONG m_nCustomMotionSpatialSensitivityProperty[kSettingStreams];
  ULONG m_nCustomMotionLevelSensitivityProperty[kSettingStreams];
  // Each stream array is 128 bytes, so stream 31 of any of them is 124 bytes past its Offset;
  // nothing separates one array from the next, so index 32 would land in the following field.
  ULONG m_nCustomMotionSpeedProperty[kSettingStreams];

  // Custom timing table: entry, set ("#00#", "#01#"), field; signed 16-bit.
  SHORT m_nCustomTiming[kTimingEntries][kTimingSets][kTimingFields];

  // 256 wide characters after the timing grid; both entry types hold only a LONG default, so
  // neither can describe a default for this text.
  WCHAR m_szDeviceInfoDirectory[kDeviceInfoDirectoryChars];
};

// Fits the one-byte Rule field of both entry types; besides plain saving, two of the rules change
// the word that is stored, as below.
enum SettingRule : UCHAR {
  kSettingLoadOnly = 0,
  kSettingSaved = 1,
  // Example: a watchdog word holding 0x8000001E, marked pending by bit 31 alone, is stored as
  // 0x1E, so the mark never reaches the key, and neither does any part of the value above 0xFF.
  kSettingSavedLowByte = 2,         // stored as its low byte (the watchdog duration)
  // Example: a field that a setter left at 0x08000005 is stored as 5, bit 27 being the
  // kSettingPendingBit of board.h.
  kSettingSavedWithoutPending = 3,  // stored without the pending bit
};

struct ScalarSetting {
  const char* Name;
  // Signed while the fields are unsigned, so a negative default converts modulo 2^32 in a 4-byte
  // field; for example, -1 becomes 0xFFFFFFFF.
  LONG Default;
  SettingRule Rule;
  UCHAR Width;  // 4, or 8 for the 64-bit counters
  // Fills the two bytes after Rule and Width, so Offset starts on a 4-byte boundary without hidden
  // padding.
  USHORT Reserved;
  // A byte offset: the field lies at the structure's address plus Offset and is Width bytes wide.
  ULONG Offset;  // within RegistrySettings
};

// Carries no element count: an entry in the channel table covers kSettingChannels elements and one
// in the stream table covers kSettingStreams, so the count comes from which table holds the entry.
struct ArraySetting {
  const char* Name;
  LONG Default;
  SettingRule Rule;
  ULONG Offset;  // of element 0 within RegistrySettings
};

// The arrays are declared without bounds, so the count beside each is the only limit on a walk
// through its table.
extern const ScalarSetting g_ScalarSettings[];
extern const ULONG g_nScalarSettings;
extern const ArraySetting g_ChannelSettings[];
extern const ULONG g_nChannelSettings;
extern const ArraySetting g_StreamSettings[];
extern const ULONG g_nStreamSettings;
// These index the third and the second dimension of m_nCustomTiming respectively, and their bounds
// are the same constants as the grid's.
extern const char* const g_TimingFieldNames[kTimingFields];
extern const char* const g_TimingSetPrefixes[kTimingSets];

// The default of the per-stream setting whose array starts at Offset within RegistrySettings;
// 0 for an array the table does not list (nothing loads it, so it starts zeroed).
ULONG StreamSettingDefault(ULONG Offset);

// The name of the processor-technology value, whose default is the current technology word.
constexpr const char* kProcessorTechnologySetting = "CustomProcessorTechnologyProperty";

