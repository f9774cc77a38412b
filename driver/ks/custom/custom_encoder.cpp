// The encoder settings of each compressed stream: stored flagged, taken by the encoder at the
// stream's next scheduling. Quality, GOP and the forced key frame also write the compression
// setting the encoder reads.
#include "driver/ks/custom/custom_handler_table.h"
#include "driver/ks/standard_property_sets.h"

namespace {

constexpr ULONG kEncoder = kSettingStreams;  // 32 stream indexes for encoder settings
// Writes are stored with kChangedFlag added, and reads come back through kReadMask.
constexpr USHORT kFlagged = kFlagOnSet | kMaskOnGet;

// A new format may want the other picture size: the ranges follow the decoder standard again,
// as a query of the standard would leave them.
NTSTATUS SetFormat(const CustomRequest& r) {
  const ULONG i = r.SettingsIndex;
  // A stream index of 32 or above is ignored, and the request still succeeds; every handler here
  // keeps this bound.
  if (i >= kEncoder) return STATUS_SUCCESS;
  StoreSetting(r.Device->m_nCustomEncoderVideoFormatProperty[i], r.Word() | kChangedFlag);
  ReorderVideoRangesForCurrentStandard(r.Irp);
  return STATUS_SUCCESS;
}

NTSTATUS SetQuality(const CustomRequest& r) {
  const ULONG i = r.SettingsIndex;
  if (i >= kEncoder) return STATUS_SUCCESS;
  // The same flagged word goes into both the custom quality setting and the compression quality
  // setting.
  StoreSetting(r.Device->m_nCustomEncoderVideoQualityProperty[i], r.Word() | kChangedFlag);
  StoreSetting(r.Device->m_nAnalogVideoCompressionQualityProperty[i], r.Word() | kChangedFlag);
  return STATUS_SUCCESS;
}

NTSTATUS SetGop(const CustomRequest& r) {
  const ULONG i = r.SettingsIndex;
  if (i >= kEncoder) return STATUS_SUCCESS;
  // The GOP length also becomes the compression key-frame rate, flagged the same way.
  StoreSetting(r.Device->m_nCustomEncoderVideoGopProperty[i], r.Word() | kChangedFlag);
  StoreSetting(r.Device->m_nAnalogVideoCompressionKeyframeRateProperty[i], r.Word() | kChangedFlag);
  return STATUS_SUCCESS;
}

// Unflagged: the encoder takes an override of 1 as one IDR picture.
NTSTATUS SetKeyFrame(const CustomRequest& r) {
  const ULONG i = r.SettingsIndex;
  if (i >= kEncoder) return STATUS_SUCCESS;
  StoreSetting(r.Device->m_nCustomEncoderVideoKeyFrameProperty[i], r.Word());
  StoreSetting(r.Device->m_nAnalogVideoCompressionOverrideKeyframeProperty[i], r.Word());
  return STATUS_SUCCESS;
}

NTSTATUS GetCrop(const CustomRequest& r) {
  CDevice* d = r.Device;
  const ULONG i = r.SettingsIndex;
  if (i >= kEncoder) return STATUS_SUCCESS;
  // Returns X, Y, W and H in buffer words 0..3, each passed through kReadMask.
  r.PutWord(ReadSetting(d->m_nCustomEncoderVideoCropXProperty[i]) & kReadMask, 0);
  r.PutWord(ReadSetting(d->m_nCustomEncoderVideoCropYProperty[i]) & kReadMask, 1);
  r.PutWord(ReadSetting(d->m_nCustomEncoderVideoCropWProperty[i]) & kReadMask, 2);
  r.PutWord(ReadSetting(d->m_nCustomEncoderVideoCropHProperty[i]) & kReadMask, 3);
  return STATUS_SUCCESS;
}

NTSTATUS SetCrop(const CustomRequest& r) {
  CDevice* d = r.Device;
  const ULONG i = r.SettingsIndex;
  if (i >= kEncoder) return STATUS_SUCCESS;
  // Each of the four crop words is flagged on its own, so each one counts as changed.
  StoreSetting(d->m_nCustomEncoderVideoCropXProperty[i], r.Word(0) | kChangedFlag);
  StoreSetting(d->m_nCustomEncoderVideoCropYProperty[i], r.Word(1) | kChangedFlag);
  StoreSetting(d->m_nCustomEncoderVideoCropWProperty[i], r.Word(2) | kChangedFlag);
  StoreSetting(d->m_nCustomEncoderVideoCropHProperty[i], r.Word(3) | kChangedFlag);
  return STATUS_SUCCESS;
}

// A stream-indexed entry over 32 settings with the flag-on-set and mask-on-get rules.
#define CP_ENCODER(id, field) CP_ARRAY(id, field, WordShape::kStream, kEncoder, kFlagged)

// Rows 400, 404 and 405 are spelled out so that reads go through the masked generic accessor while
// writes reach their own handlers. Ids 430 and 431 name the same frame-count array, so they read
// and write the same words.
constexpr CustomHandlerEntry kEntries[] = {
    {400, nullptr, SetFormat, WordHome::kSettings, WordShape::kStream, kMaskOnGet,
     static_cast<ULONG>(offsetof(RegistrySettings, m_nCustomEncoderVideoFormatProperty)), kEncoder, nullptr, nullptr},
    CP_ENCODER(401, m_nCustomEncoderVideoResolutionProperty),
    CP_ENCODER(402, m_nCustomEncoderVideoSkipFrameRateProperty),
    CP_ENCODER(403, m_nCustomEncoderVideoBitRateProperty),
    {404, nullptr, SetQuality, WordHome::kSettings, WordShape::kStream, kMaskOnGet,
     static_cast<ULONG>(offsetof(RegistrySettings, m_nCustomEncoderVideoQualityProperty)), kEncoder, nullptr, nullptr},
    {405, nullptr, SetGop, WordHome::kSettings, WordShape::kStream, kMaskOnGet,
     static_cast<ULONG>(offsetof(RegistrySettings, m_nCustomEncoderVideoGopProperty)), kEncoder, nullptr, nullptr},
    CP_HANDLERS(406, nullptr, SetKeyFrame),
    CP_ENCODER(407, m_nCustomEncoderVideoBitRateModeProperty),
    CP_ENCODER(408, m_nCustomEncoderVideoQPStepProperty),
    CP_ENCODER(409, m_nCustomEncoderVideoPeakBitRateProperty),
    CP_ENCODER(410, m_nCustomEncoderVideoTroughQualityProperty),
    CP_ENCODER(411, m_nCustomEncoderVideoBframesPerKeyframeProperty),
    CP_ENCODER(412, m_nCustomEncoderVideoProfileProperty),
    CP_ENCODER(413, m_nCustomEncoderVideoAspectRatioProperty),
    CP_ENCODER(414, m_nCustomEncoderVideoLevelProperty),
    CP_ENCODER(415, m_nCustomEncoderVideoEntropyProperty),
    CP_ENCODER(416, m_nCustomEncoderVideoMaxQPProperty),
    CP_ENCODER(417, m_nCustomEncoderVideoMinQPProperty),
    CP_ENCODER(422, m_nCustomEncoderVideoAvgFrameRateProperty),
    CP_HANDLERS(423, GetCrop, SetCrop),
    CP_SETTING(424, m_nCustomEncoderVideoQueueBufferSizeProperty, kRuleNone),
    CP_ARRAY(430, m_nCustomEncoderVideoFrameCountsProperty, WordShape::kStream, kEncoder, kRuleNone),
    CP_ARRAY(431, m_nCustomEncoderVideoFrameCountsProperty, WordShape::kStream, kEncoder, kRuleNone),
    CP_ENCODER(450, m_nCustomEncoderAudioFormatProperty),
    CP_ENCODER(451, m_nCustomEncoderAudioFrequencyProperty),
    CP_ENCODER(452, m_nCustomEncoderAudioBitRateProperty),
};

#undef CP_ENCODER

}  // namespace

// GroupOf(kEntries) builds this table's group, which kGroups searches.
const CustomHandlerGroup g_EncoderHandlers = GroupOf(kEntries);
