/*
 * Computes per-buffer presentation times. A rate in frames per 1000 s becomes a 100 ns step plus a
 * fraction in 1e-8 units. TW5864_NextPresentationTime adds that step to the last stamped time and
 * carries the fraction in the stream's Accumulator. The stepped time is then compared with the
 * clock's time. Repeated or large drift, an unknown length, or a time that fails to advance
 * replaces it with the clock time and clears the drift state, while LastClockTime and
 * LastPresentationTime carry state between calls.
 */
#include "driver/pipeline/preview/presentation_time.h"

#include "driver/hw/board.h"

namespace {

constexpr ULONGLONG kFractionUnit = 100'000'000;  // 1e8 fraction units make one 100 ns unit
constexpr ULONGLONG kHundredNsPerThousandSeconds = 10'000'000'000ULL;
constexpr ULONG kRate525Lines = 29970;
constexpr ULONG kRate625Lines = 25000;
constexpr ULONG kUnknownLength = 0xFFFFFFFF;
constexpr LONGLONG kNudge = 10000;  // 1 ms

LONGLONG Distance(LONGLONG a, LONGLONG b) { return a > b ? a - b : b - a; }

void ResetDrift(PresentationTiming& timing) {
  timing.Accumulator = 0;
  timing.DriftCounter = 0;
}

}  // namespace

const PresentationTimeRules kPreviewPresentationRules = {0, 100, 1'000'000, TRUE, TRUE};

FrameStep TW5864_FrameStepForRate(ULONG Rate) {
  if (Rate == 0) return {0, 0};
  const ULONGLONG step = kHundredNsPerThousandSeconds / Rate;
  // The product 10^18 fits in 64 bits. For 29970 the step is 333667 and the fraction 33366, so
  // roughly every 2997 frames the accumulator passes 1e8 and one step grows by a unit. 25000 gives
  // exactly 400000 with no fraction.
  const ULONGLONG exact = kHundredNsPerThousandSeconds * kFractionUnit / Rate;
  return {static_cast<LONGLONG>(step), exact - step * kFractionUnit};
}

ULONG TW5864_PresentationFrameRate(PresentationTiming& Timing, ULONG VideoStandard) {
  // Confidence below 2 ignores the detected rate; from 2 to 4 each use raises it, capping it at 5.
  if (Timing.DetectedRate != 0 && Timing.RateConfidence >= 2) {
    if (Timing.RateConfidence < 5) Timing.RateConfidence += 1;
    return Timing.DetectedRate;
  }
  // Any standard that is not 525-line, including an unknown one, falls back to 25000.
  return TW5864_DecoderLineStandard(VideoStandard) == LineStandard::k525 ? kRate525Lines : kRate625Lines;
}

PresentationStamp TW5864_NextPresentationTime(PresentationTiming& Timing, LONGLONG ClockTime, FrameStep Step,
                                              ULONG FilledLength, const PresentationTimeRules& Rules) {
  const LONGLONG g = ClockTime;
  // A zero LastClockTime marks the first buffer: it gets no step, so t starts equal to the clock
  // time.
  const bool first = Timing.LastClockTime == 0;
  LONGLONG step = 0;
  if (first) {
    Timing.LastPresentationTime = g;
    Timing.Accumulator = 0;
  } else {
    step = Step.Step;
    Timing.Accumulator += Step.Fraction;
    // One subtraction suffices because Fraction is always below 1e8 and the accumulator stays
    // below it between calls.
    if (Timing.Accumulator >= kFractionUnit) {
      Timing.Accumulator -= kFractionUnit;
      step += 1;
    }
  }
  const LONGLONG previous = Timing.LastPresentationTime;
  LONGLONG t = previous + step;
  const LONGLONG duration = Step.Step;

  // The preview rules have Tolerance 0, so a 333667 step tolerates 166833 units, about 16.7 ms,
  // either side of the clock.
  const LONGLONG tolerance = Rules.Tolerance != 0 ? Rules.Tolerance : duration / 2;
  const LONGLONG drift = Distance(g, t);
  if (drift > tolerance) {
    Timing.DriftCounter += 1;
    // With the preview rules, 100 drifting buffers in a row, or one drift over 1,000,000 units
    // (100 ms), snap the time to the clock.
    if (Timing.DriftCounter >= Rules.DriftLimit || drift > Rules.ResyncDistance) {
      t = g;
      ResetDrift(Timing);
    }
  } else {
    Timing.DriftCounter = 0;
  }

  if (Rules.HonourUnknownLength && FilledLength == kUnknownLength) {
    t = g;
    ResetDrift(Timing);
  }

  // Keeps times strictly increasing, for example after a resync to an earlier clock or with a zero
  // step: the clock is taken when ahead, else the time moves 1 ms past the previous one.
  if (!first && t <= previous) {
    t = previous < g ? g : previous + kNudge;
    ResetDrift(Timing);
  }

  Timing.LastClockTime = g;
  Timing.LastPresentationTime = t;
  // Clearing the two low bits rounds down to a multiple of 400 ns. LastPresentationTime keeps the
  // unrounded time, so the rounding never accumulates. Duration is the integer step without its
  // fraction.
  return {Rules.ClearLowBits ? t & ~3LL : t, duration};
}
