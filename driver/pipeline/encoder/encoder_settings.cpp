#include "driver/pipeline/encoder/encoder_settings.h"

#include <atomic>
#include <cstddef>

#include "driver/core/shared_words.h"
#include "platform/kernel/wdm.h"

namespace {

constexpr ULONG kQualityPerQpStep = 454;
constexpr ULONG kLowestQualityQp = 38;
constexpr ULONG kQualityQpSteps = 22;
constexpr ULONG kLongestGop = 255;
constexpr ULONG kDefaultQp = 26;
constexpr ULONG kSecondaryStreamFirst = 8;

struct StandardTiming {
  ULONG FramesPerSecond;
  ULONG MainHeight;
  ULONG SecondaryHeight;
  ULONG MainTargetBits;  // 4 Mbit/s spread over a second of pictures
  ULONG SecondaryTargetBits;
};
constexpr StandardTiming k525Line = {30, 480, 240, 139810, 17476};
constexpr StandardTiming k625Line = {25, 576, 288, 167772, 20971};

const StandardTiming& TimingOf(bool Standard625) { return Standard625 ? k625Line : k525Line; }

// Single stores from the property handlers are read without a lock.
ULONG SettingValue(const ULONG& Setting) { return LoadShared(Setting) & kSettingValueMask; }

}  // namespace

bool TakePendingSetting(ULONG& Setting, ULONG* Value) {
  const ULONG Word = LoadShared(Setting);
  if ((Word & kSettingPendingMarks) == 0) return false;
  if (!ReplaceShared(Setting, Word, Word & kSettingValueMask)) return false;
  *Value = Word & kSettingValueMask;
  return true;
}

ULONG QualityToQp(ULONG Quality) {
  const ULONG Steps = Quality / kQualityPerQpStep;
  return kLowestQualityQp - (Steps < kQualityQpSteps ? Steps : kQualityQpSteps);
}

ULONG ClampGopLength(ULONG Gop) {
  if (Gop == 0) return 1;
  return Gop > kLongestGop ? kLongestGop : Gop;
}

FrameDecimation DecimationForAverageRate(ULONG FramesPerSecond, bool Standard625) {
  // Spread the wanted pictures evenly over the second: a bit for every time the running sum of
  // the wanted rate passes another whole second's worth of pictures.
  const ULONG Frames = TimingOf(Standard625).FramesPerSecond;
  ULONG Mask = 0;
  ULONG Sum = 0;
  ULONG Bit = 1;
  for (ULONG i = 0; i < Frames; ++i) {
    Sum += FramesPerSecond;
    if (Sum >= Frames) {
      Sum -= Frames;
      Mask |= Bit;
    }
    Bit = (Bit << 1) | (Bit >> 31);
  }
  return {Mask, Frames};
}

ULONG BitRateTarget(ULONG BitsPerSecond, ULONG Height, ULONG CurrentTarget) {
  for (const StandardTiming* Timing : {&k525Line, &k625Line}) {
    if (Height == Timing->MainHeight || Height == Timing->SecondaryHeight) return BitsPerSecond / Timing->FramesPerSecond;
  }
  return CurrentTarget;
}

void ResetEncoderStream(EncoderStream& Stream, ULONG StreamIndex, bool Standard625) {
  const StandardTiming& Timing = TimingOf(Standard625);
  const bool Secondary = StreamIndex >= kSecondaryStreamFirst;
  Stream = EncoderStream{};
  Stream.Width = Secondary ? 352 : 704;
  Stream.Height = Secondary ? Timing.SecondaryHeight : Timing.MainHeight;
  Stream.GopLength = Timing.FramesPerSecond;
  Stream.FrameMask = 1;
  Stream.MaskPeriod = 1;
  Stream.CurrentQp = kDefaultQp;
  Stream.IdrQp = kDefaultQp;
  Stream.CentreQp = kDefaultQp;
  Stream.TargetBitsPerPicture = Secondary ? Timing.SecondaryTargetBits : Timing.MainTargetBits;
  Stream.PendingInputFrame = kNoInputFrame;
}

void TW5864_ApplyEncoderSettings(CDevice* Device, ULONG StreamIndex, bool Announce) {
  EncoderStream& Stream = Device->m_pChipWorkArea->Encoder.Streams[StreamIndex];
  const ULONG Board = Device->m_nDeviceNumber;
  const bool Standard625 = TW5864_EncoderRuns625Lines(SettingValue(Device->m_nAnalogVideoDecoderStandardProperty));
  ULONG Value = 0;

  if (TakePendingSetting(Device->m_nCustomEncoderVideoResolutionProperty[StreamIndex], &Value)) {
    const ULONG Width = Value >> 12;
    const ULONG Height = Value & 0xFFF;
    if (Width != 0 && Height != 0) {
      Stream.Width = Width;
      Stream.Height = Height;
      Stream.GopPosition = 0;
      if (Announce) DbgPrint("%02d - CH%02d RESOLUTION = %d \xA1\xD1 %d\n", Board, StreamIndex, Width, Height);
    }
  }
  if (TakePendingSetting(Device->m_nCustomEncoderVideoSkipFrameRateProperty[StreamIndex], &Value)) {
    Stream.FrameMask = 1;
    Stream.MaskPeriod = Value + 1;
    if (Announce) DbgPrint("%02d - CH%02d SKIP.FPS = 1 / %d\n", Board, StreamIndex, Stream.MaskPeriod);
  }
  if (TakePendingSetting(Device->m_nCustomEncoderVideoAvgFrameRateProperty[StreamIndex], &Value)) {
    if (Value == 0) {
      Stream.FrameMask = 1;
      Stream.MaskPeriod = SettingValue(Device->m_nCustomEncoderVideoSkipFrameRateProperty[StreamIndex]) + 1;
    } else {
      const FrameDecimation Decimation = DecimationForAverageRate(Value, Standard625);
      Stream.FrameMask = Decimation.Mask;
      Stream.MaskPeriod = Decimation.Period;
    }
    if (Announce) DbgPrint("%02d - CH%02d AVG.FPS = %d\n", Board, StreamIndex, Value);
  }
  if (TakePendingSetting(Device->m_nAnalogVideoCompressionKeyframeRateProperty[StreamIndex], &Value)) {
    Stream.GopLength = ClampGopLength(Value);
    Stream.GopPosition = 0;
    if (Announce) DbgPrint("%02d - CH%02d GOP = %d\n", Board, StreamIndex, Stream.GopLength);
  }
  if (TakePendingSetting(Device->m_nCustomEncoderVideoBitRateModeProperty[StreamIndex], &Value)) {
    Stream.RateControlMode = Value != 0 ? 1 : 0;
    Stream.GopPosition = 0;
    if (Announce) DbgPrint("%02d - CH%02d RC = %d\n", Board, StreamIndex, Stream.RateControlMode);
  }
  if (TakePendingSetting(Device->m_nAnalogVideoCompressionQualityProperty[StreamIndex], &Value)) {
    Stream.CurrentQp = QualityToQp(Value);
    Stream.IdrQp = Stream.CurrentQp;
    Stream.GopPosition = 0;
    if (Announce) DbgPrint("%02d - CH%02d QP = %d\n", Board, StreamIndex, Stream.CurrentQp);
  }
  if (TakePendingSetting(Device->m_nCustomEncoderVideoBitRateProperty[StreamIndex], &Value)) {
    Stream.TargetBitsPerPicture = BitRateTarget(Value, Stream.Height, Stream.TargetBitsPerPicture);
    if (Announce) DbgPrint("%02d - CH%02d BITRATE = %d\n", Board, StreamIndex, Stream.TargetBitsPerPicture);
  }
}

namespace {

using Settings = ULONG[kSettingStreams];

// A stored setting the encoder takes up at start, and where the registry table keeps its default.
struct StoredSetting {
  Settings CDevice::*Array;
  ULONG Offset;  // within RegistrySettings
};

#define STORED(field) {&CDevice::field, static_cast<ULONG>(offsetof(RegistrySettings, field))}
constexpr StoredSetting kStored[] = {
    STORED(m_nCustomEncoderVideoResolutionProperty),
    STORED(m_nCustomEncoderVideoSkipFrameRateProperty),
    STORED(m_nCustomEncoderVideoAvgFrameRateProperty),
    STORED(m_nAnalogVideoCompressionKeyframeRateProperty),
    STORED(m_nCustomEncoderVideoBitRateModeProperty),
    STORED(m_nAnalogVideoCompressionQualityProperty),
    STORED(m_nCustomEncoderVideoBitRateProperty),
};
#undef STORED

}  // namespace

// A stored value other than the registry's default was chosen by someone: mark it pending so the
// first stream after start runs with it.
void TW5864_MarkChosenEncoderSettings(CDevice* Device, ULONG StreamIndex) {
  // Under the driver's rate control the QP is the rate control's to move within its band: a
  // stored quality would start the stream outside it.
  const bool RateControlled = (LoadShared(Device->m_nCustomEncoderVideoBitRateModeProperty[StreamIndex]) & kSettingValueMask) != 0;
  for (const StoredSetting& Stored : kStored) {
    if (RateControlled && Stored.Array == &CDevice::m_nAnalogVideoCompressionQualityProperty) continue;
    ULONG& Word = (Device->*Stored.Array)[StreamIndex];
    if ((LoadShared(Word) & kSettingValueMask) != StreamSettingDefault(Stored.Offset)) {
      std::atomic_ref<ULONG>(Word).fetch_or(kSettingPendingBit, std::memory_order_acq_rel);
    }
  }
}

bool TW5864_TakeKeyFrameRequest(CDevice* Device, ULONG StreamIndex) {
  // The request word of the work area, and the override word the compression property set
  // raises from 0 to 1; either one asks, both are answered by the same IDR picture.
  EncoderStream& Stream = Device->m_pChipWorkArea->Encoder.Streams[StreamIndex];
  const bool Requested = ReplaceShared<ULONG>(Stream.KeyFrameRequest, 1, 0);
  const bool Overridden = ReplaceShared<ULONG>(Device->m_nAnalogVideoCompressionOverrideKeyframeProperty[StreamIndex], 1, 0);
  return Requested || Overridden;
}
