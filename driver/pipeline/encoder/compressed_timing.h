// Presentation times of compressed buffers. A delivered picture carries the clock's time when it
// is filled and the format's frame duration. A buffer flushed empty at stop carries the time one
// estimated frame after the last one stamped (or the clock's time when that is later), with the
// estimated frame duration: the rate is estimated from the intervals between the clock readings
// of delivered pictures, and the format's AvgTimePerFrame (else the standard's rate) stands in
// until two successive intervals agree.
#pragma once

#include "driver/core/stream_context.h"

// Both return the options flags to add (TIMEVALID and DURATIONVALID, or none without a clock).
ULONG TW5864_StampCompressedTime(VideoPinContext& Pin, PKSSTREAM_HEADER Header);
ULONG TW5864_StampFlushedTime(VideoPinContext& Pin, PKSSTREAM_HEADER Header);

// The frame duration (100 ns) the flush uses.
LONGLONG EstimatedFrameDuration(const VideoPinContext& Pin);
