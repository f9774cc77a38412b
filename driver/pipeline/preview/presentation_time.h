// The presentation-time generator: steps a stream's times by the frame duration, carrying the
// fraction of 100 ns that an integer step loses, and falls back to the pin's reference clock when
// the stepped time drifts away from it. Pure over the stream's PresentationTiming, so the
// preview, compressed, virtual and audio fills share it with their own rules.
#pragma once

#include "driver/core/stream_context.h"

// One frame's step in 100 ns units and the fraction of a unit, in 1e-8 units, that it leaves.
struct FrameStep {
  LONGLONG Step;
  ULONGLONG Fraction;
};

// The step of a rate in frames per 1000 s: 10^10 / rate, remainder kept as the fraction.
// A rate of 0 gives an empty step (every time then comes from the clock or the 1 ms nudge).
FrameStep TW5864_FrameStepForRate(ULONG Rate);

// How a fill step departs from the preview's rules.
struct PresentationTimeRules {
  LONGLONG Tolerance;          // drift that counts; 0 means half the duration
  ULONG DriftLimit;            // drifting buffers in a row that resynchronise to the clock
  LONGLONG ResyncDistance;     // a drift beyond this resynchronises at once
  BOOLEAN HonourUnknownLength; // a descriptor length of 0xFFFFFFFF takes the clock time
  BOOLEAN ClearLowBits;        // the stamped time has its two lowest bits cleared
};

// The preview fill's rules: half a frame of tolerance, 100 buffers or 100 ms of drift.
extern const PresentationTimeRules kPreviewPresentationRules;

struct PresentationStamp {
  LONGLONG Time;
  LONGLONG Duration;
};

// The frame rate (frames per 1000 s) of a stream: the detected rate once its confidence is at
// least 2 (each such use raises a confidence of 2-4 by one), else the standard's nominal rate.
ULONG TW5864_PresentationFrameRate(PresentationTiming& Timing, ULONG VideoStandard);

// The time of the next buffer given the clock's stream time. The first buffer since start
// (LastClockTime 0) takes the clock time; Timing is advanced.
PresentationStamp TW5864_NextPresentationTime(PresentationTiming& Timing, LONGLONG ClockTime, FrameStep Step,
                                              ULONG FilledLength, const PresentationTimeRules& Rules);
