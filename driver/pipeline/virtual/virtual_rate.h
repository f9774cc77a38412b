// Frame and sample rates of the virtual pins, estimated from when the application pushes: the
// interval table of the virtual video pin and its confidence, and the sample rate of pushed sound.
#pragma once

#include "driver/core/stream_context.h"

// The rate (frames per 1000 s) whose row of the interval table holds Interval (100 ns units), or
// 0 when no row does. Rows are tried in order; both ends are inclusive.
ULONG TW5864_EstimateVirtualFrameRate(LONGLONG Interval);

// What the rate choice needs besides the stream's timing.
struct VirtualRateSettings {
  ULONG ConfiguredRate;  // L: the configured frame rate x 1000 (halved first when interleaved), 0 if unset
  BOOLEAN Lines525;
  BOOLEAN Interleaved;
  BOOLEAN Fractional;    // rates of 1000/1001 of the nominal value
};

// The rate the next virtual video buffer is timed with, given the estimate for its interval (0:
// none). Keeps the stored rate and its confidence (1-5) in Timing.
ULONG TW5864_ChooseVirtualFrameRate(PresentationTiming& Timing, ULONG Estimate, const VirtualRateSettings& Settings);

// The sample rate of pushed sound from the interval between two blocks of 1024 frames, or 0.
ULONG TW5864_EstimateVirtualSampleRate(LONGLONG Interval);
