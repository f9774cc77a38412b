/*
 * Turns the interval between two pushes, in 100 ns units, into a rate per 1000 s by scanning fixed
 * interval tables. It keeps the detected video rate in the stream's PresentationTiming with a
 * confidence of 1 to 5, so one stray interval cannot switch it. Without a usable estimate, the
 * configured rate is used, then the line standard's nominal rate.
 */
#include "driver/pipeline/virtual/virtual_rate.h"

namespace {

struct RateRow {
  LONGLONG From;
  LONGLONG To;
  ULONG Rate;
};

// Neighbouring rows share their ends; the first match wins, so 500250 is 19.98 fps.
constexpr RateRow kFrameRateRows[] = {
    {1595000, 1605000, 6250},  {1334000, 1339668, 7492},  {1328333, 1334000, 7500},  {795000, 805000, 12500},
    {667112, 672557, 14985},   {661666, 667112, 15000},   {595000, 605000, 16666},   {500250, 505500, 19980},
    {495000, 500250, 20000},   {416875, 422083, 23976},   {411666, 416874, 24000},   {395000, 405000, 25000},
    {333501, 338667, 29970},   {328333, 333500, 30000},   {208438, 213542, 47952},   {204167, 208438, 48000},
    {195000, 204166, 50000},   {166750, 171833, 59940},   {161666, 166750, 60000},
};

constexpr RateRow kSampleRateRows[] = {
    {319000, 321000, 32000},
    {231199, 233199, 44100},
    {212333, 214333, 48000},
};

// Scans in table order: an interval of 333400 (33.34 ms) falls in the 328333-333500 row and gives
// 30000; an interval outside every row gives 0.
template <std::size_t N>
ULONG Lookup(const RateRow (&rows)[N], LONGLONG interval) {
  for (const RateRow& row : rows) {
    if (interval >= row.From && interval <= row.To) return row.Rate;
  }
  return 0;
}

constexpr ULONG kMaxConfidence = 5;

ULONG DefaultRate(const VirtualRateSettings& settings) {
  ULONG rate = settings.ConfiguredRate;
  if (rate == 0) {
    if (settings.Lines525) {
      rate = settings.Interleaved ? 30000 : 60000;
    } else {
      rate = settings.Interleaved ? 25000 : 50000;
    }
  }
  return settings.Fractional ? rate * 1000 / 1001 : rate;
}

}  // namespace

ULONG TW5864_EstimateVirtualFrameRate(LONGLONG Interval) { return Lookup(kFrameRateRows, Interval); }

ULONG TW5864_EstimateVirtualSampleRate(LONGLONG Interval) { return Lookup(kSampleRateRows, Interval); }

ULONG TW5864_ChooseVirtualFrameRate(PresentationTiming& Timing, ULONG Estimate, const VirtualRateSettings& Settings) {
  // A configured rate caps what the pushes may claim.
  if (Settings.ConfiguredRate != 0 && Settings.ConfiguredRate < Estimate) Estimate = 0;
  if (Estimate != 0) {
    if (Timing.DetectedRate == 0) {
      Timing.DetectedRate = Estimate;
      Timing.RateConfidence = 1;
    } else if (Estimate == Timing.DetectedRate) {
      if (Timing.RateConfidence < kMaxConfidence) Timing.RateConfidence += 1;
    } else if (Timing.RateConfidence <= 1) {
      Timing.DetectedRate = Estimate;
      Timing.RateConfidence = 1;
    } else {
      // A disagreeing estimate only wears the confidence down. From 3, two 25000 estimates against
      // a stored 30000 bring it to 1 while 30000 is still returned, and a third replaces the rate.
      Timing.RateConfidence -= 1;
    }
    return Timing.DetectedRate;
  }
  // With no estimate, a stored rate at confidence 2 or more is kept and gains confidence. At
  // confidence 1 the default is returned, though the stored rate stays in Timing.
  if (Timing.DetectedRate != 0 && Timing.RateConfidence >= 2) {
    if (Timing.RateConfidence < kMaxConfidence) Timing.RateConfidence += 1;
    return Timing.DetectedRate;
  }
  return DefaultRate(Settings);
}
