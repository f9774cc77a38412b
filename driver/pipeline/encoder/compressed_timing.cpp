/*
 * Stamps compressed buffers with presentation times and learns the frame rate along the way. Each
 * delivered picture reads the clock, passes the interval since the previous reading to
 * LearnFrameRate and records its stamped time. A flushed buffer steps one EstimatedFrameDuration
 * past that recorded time. All the state these calls share lives in the pin's PresentationTiming.
 */
#include "driver/pipeline/encoder/compressed_timing.h"

#include "driver/core/device.h"
#include "driver/pipeline/encoder/encoder_settings.h"
#include "driver/core/shared_words.h"

namespace {

constexpr LONGLONG kUnitsPerThousandSeconds = 10'000'000'000LL;  // 100 ns units in 1000 s
constexpr ULONG kRate525 = 29970;                                // frames per 1000 s
constexpr ULONG kRate625 = 25000;
constexpr ULONG kConfidenceToTrust = 2;
constexpr ULONG kMostConfidence = 5;
// Clears the two low bits, so 1,234,567 becomes 1,234,564.
constexpr LONGLONG kTimeGranularityMask = ~3LL;

constexpr ULONG kTimeFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;

// A new interval close to the running rate (within a quarter) confirms it and is blended in;
// anything else starts the estimate over from that interval.
void LearnFrameRate(PresentationTiming& Timing, LONGLONG ClockTime) {
  const LONGLONG Interval = ClockTime - Timing.LastClockTime;
  // Zero means there is no earlier reading; the new reading is kept even when its interval is then
  // rejected.
  const bool HasPrevious = Timing.LastClockTime != 0;
  Timing.LastClockTime = ClockTime;
  if (!HasPrevious || Interval <= 0) return;
  const LONGLONG Measured = kUnitsPerThousandSeconds / Interval;
  // Zero means an interval of over 1000 s; a value above 32 bits would not fit DetectedRate.
  if (Measured == 0 || Measured > 0xFFFFFFFF) return;
  const LONGLONG Running = Timing.DetectedRate;
  const LONGLONG Difference = Measured > Running ? Measured - Running : Running - Measured;
  if (Running != 0 && Difference <= Running / 4) {
    // Example: with running 25,000 and measured 29,970, the difference of 4,970 is within 6,250,
    // so the rate becomes 104,970 / 4 = 26,242 and confidence rises, capped at five.
    Timing.DetectedRate = static_cast<ULONG>((3 * Running + Measured) / 4);
    if (Timing.RateConfidence < kMostConfidence) ++Timing.RateConfidence;
  } else {
    Timing.DetectedRate = static_cast<ULONG>(Measured);
    Timing.RateConfidence = 1;
  }
}

ULONG StandardRate(const StreamContext& Stream) {
  if (Stream.Device == nullptr) return kRate525;
  return TW5864_EncoderRuns625Lines(TW5864_DecoderStandardSetting(Stream.Device)) ? kRate625 : kRate525;
}

ULONG ClearTime(PKSSTREAM_HEADER Header) {
  Header->PresentationTime.Time = 0;
  Header->Duration = 0;
  return 0;
}

}  // namespace

LONGLONG EstimatedFrameDuration(const VideoPinContext& Pin) {
  const PresentationTiming& Timing = Pin.Stream.Timing;
  // The first measured interval gives confidence 1, so the estimate is used from the third
  // delivered picture on, once a second interval agrees.
  if (Timing.RateConfidence >= kConfidenceToTrust && Timing.DetectedRate != 0) {
    return kUnitsPerThousandSeconds / Timing.DetectedRate;
  }
  if (Pin.AvgTimePerFrame > 0) return Pin.AvgTimePerFrame;
  // 10,000,000,000 / 25,000 = 400,000 units (40 ms) for 625 lines.
  return kUnitsPerThousandSeconds / StandardRate(Pin.Stream);
}

ULONG TW5864_StampCompressedTime(VideoPinContext& Pin, PKSSTREAM_HEADER Header) {
  PIKSREFERENCECLOCK Clock = Pin.Stream.Clock;
  if (Clock == nullptr) return ClearTime(Header);
  const LONGLONG Now = Clock->GetTime();
  LearnFrameRate(Pin.Stream.Timing, Now);
  Pin.Stream.Timing.LastPresentationTime = Now & kTimeGranularityMask;
  Header->PresentationTime.Time = Now & kTimeGranularityMask;
  Header->Duration = Pin.AvgTimePerFrame;
  return kTimeFlags;
}

ULONG TW5864_StampFlushedTime(VideoPinContext& Pin, PKSSTREAM_HEADER Header) {
  PIKSREFERENCECLOCK Clock = Pin.Stream.Clock;
  if (Clock == nullptr) return ClearTime(Header);
  const LONGLONG Now = Clock->GetTime();
  const LONGLONG Duration = EstimatedFrameDuration(Pin);
  PresentationTiming& Timing = Pin.Stream.Timing;
  LONGLONG Time = Now;
  // Example: last 1,000,000, duration 400,000 and now 1,200,000 give 1,400,000; with now at
  // 1,500,000, the clock's time wins.
  if (Timing.LastPresentationTime != 0 && Timing.LastPresentationTime + Duration > Now) {
    Time = Timing.LastPresentationTime + Duration;
  }
  Timing.LastPresentationTime = Time & kTimeGranularityMask;
  Header->PresentationTime.Time = Time & kTimeGranularityMask;
  Header->Duration = Duration;
  return kTimeFlags;
}
