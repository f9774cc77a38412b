// The presentation times of an audio pin's packets.
#pragma once

#include "driver/core/stream_context.h"

// Packets are stamped near the clock time at which their last sample arrived (ArrivalTime, from
// the event handler). The time steps by each packet's duration, so a stream runs on regular times,
// but stays within 4 ms of the arrival time: when the drift compensation has moved the stream, or
// the handler ran late, it is pulled back to the edge of that band, a little at a time. More than
// 100 ms away (the clock jumped) it takes the arrival time at once. A time that would not advance
// becomes the arrival time, or the previous time plus 1 ms. Advances Timing.
LONGLONG TW5864_NextAudioPresentationTime(PresentationTiming& Timing, LONGLONG ArrivalTime, LONGLONG Duration);
