/*
 * Writes the card settings for a new video pin. ResetChannelSwitchingSettings restores fixed
 * single-channel values and picks one resolution-table word from the frame size.
 * PublishVideoStreamSettings packs the size into a word flagged as pending, and derives a skip
 * count from the decoder's rate and the requested frame duration, both counted in frames per 1000
 * s.
 */
#include "driver/ks/video_pin_settings.h"

#include "driver/hw/board.h"
#include "driver/ks/capture_ranges.h"
#include "driver/ks/video_format.h"

namespace {

constexpr ULONG kResolutionTableQuarter = 0x02020202;  // every switched channel at quarter width
constexpr ULONG kResolutionTableHalf = 0x01010101;
// Dividing 10^10 by a frame duration in 100 ns units gives frames per 1000 s: a duration of
// 333,667 (29.97 fps) gives 29970.
constexpr ULONGLONG kMilliFramesPer100ns = 10'000'000'000ULL;  // frames per 1000 s from 100 ns units

bool IsOneOf(LONG value, std::initializer_list<LONG> values) {
  for (LONG v : values) {
    if (v == value) return true;
  }
  return false;
}

// Width is tested before height, so 352x480 gets the quarter value even though 480 is in the
// height list; a size in neither list, such as 720x288, gets the half value.
ULONG ResolutionTableValue(LONG width, LONG height, bool multiInstance) {
  if (multiInstance) return 0;
  if (IsOneOf(width, {320, 352, 360})) return kResolutionTableQuarter;
  if (IsOneOf(height, {360, 396, 405, 480, 576})) return 0;
  return kResolutionTableHalf;
}

bool Is525Line(const CDevice* device) {
  return TW5864_DecoderLineStandard(device->m_nAnalogVideoDecoderStandardProperty) == LineStandard::k525;
}

// Frames per 1000 s that the decoder delivers.
ULONG SourceRate(const CDevice* device) {
  // The setting is in whole frames per second, scaled here to per 1000 s; interleaved mode halves
  // it, and a zero setting falls back by line standard.
  ULONG rate = (device->m_nCustomAnalogVideoFrameRateProperty & kSettingValueMask) * 1000;
  if ((device->m_nCustomAnalogVideoInterleavedProperty & kSettingValueMask) == 1) rate /= 2;
  if (rate == 0) rate = Is525Line(device) ? 29970 : 25000;
  return rate;
}

// Frames per 1000 s that the application asked for; a rate too slow to express counts as 1.
ULONG RequestedRate(const CDevice* device, LONGLONG avgTimePerFrame) {
  if (avgTimePerFrame <= 0) return Is525Line(device) ? 30000 : 25000;
  // A duration over 10^10 (more than 1000 s per frame) divides to 0 and is counted as 1, so
  // SkipSetting never divides by zero.
  ULONGLONG rate = kMilliFramesPer100ns / static_cast<ULONGLONG>(avgTimePerFrame);
  return rate == 0 ? 1 : static_cast<ULONG>(rate);
}

// Frames to skip after each delivered one, rounded to the nearest ratio.
ULONG SkipSetting(ULONG source, ULONG requested) {
  if (source <= requested) return kSettingPendingBit;
  // For 29970 against 10000: (29970 + 5000) / 10000 = 3, and subtracting the delivered frame
  // leaves 2 frames skipped.
  return ((source + requested / 2) / requested - 1) | kSettingPendingBit;
}

}  // namespace

void ResetChannelSwitchingSettings(CDevice* Device, LONG Width, LONG Height, bool MultiInstance) {
  Device->m_nCustomAnalogVideoSplitProperty = 1;
  Device->m_nCustomAnalogVideoResolutionProperty = 0;
  Device->m_nCustomAnalogVideoFrameRateProperty = 0;
  Device->m_nCustomAnalogVideoInterleavedProperty = 0;
  Device->m_nCustomAnalogVideoSwitchLockMaskProperty = 1;
  Device->m_nCustomAnalogVideoSwitchChannelTablePropertyA = 0;
  Device->m_nCustomAnalogVideoSwitchChannelTablePropertyB = 0;
  Device->m_nCustomAnalogVideoSwitchChannelTablePropertyC = 0;
  ULONG resolutions = ResolutionTableValue(Width, Height, MultiInstance);
  Device->m_nCustomAnalogVideoSwitchResolutionTablePropertyA = resolutions;
  Device->m_nCustomAnalogVideoSwitchResolutionTablePropertyB = resolutions;
  Device->m_nCustomAnalogVideoSwitchResolutionTablePropertyC = resolutions;
}

void PublishVideoStreamSettings(CDevice* Device, ULONG Index, DWORD FourCC, LONG Width, LONG Height,
                                LONGLONG AvgTimePerFrame) {
  // Height takes the low 12 bits and width the bits above them.
  ULONG resolution = kSettingPendingBit | static_cast<ULONG>(Width) << 12 | static_cast<ULONG>(Height);
  ULONG skip = SkipSetting(SourceRate(Device), RequestedRate(Device, AvgTimePerFrame));
  if (IsH264Family(FourCC)) {
    // kFourCCX264 uses the encoder entries from 8 up; other H.264-family formats use entry Index
    // itself.
    ULONG stream = FourCC == kFourCCX264 ? Index + 8 : Index;
    Device->m_nCustomEncoderVideoResolutionProperty[stream] = resolution;
    Device->m_nCustomEncoderVideoAvgFrameRateProperty[stream] = 0;
    Device->m_nCustomEncoderVideoSkipFrameRateProperty[stream] = skip;
  } else {
    Device->m_nCustomPreviewVideoResolutionProperty[Index] = resolution;
    Device->m_nCustomAnalogVideoAvgFrameRateProperty[Index] = 0;
    Device->m_nCustomAnalogVideoSkipFrameRateProperty[Index] = skip;
  }
}
