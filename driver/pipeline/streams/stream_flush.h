// Returns every buffer still queued on a pin, empty and stamped, through the fill step of the
// pin's slot, so the class driver gets them all back and the next buffer carries
// DATADISCONTINUITY. Runs at PASSIVE_LEVEL after the slot stopped delivering.
#pragma once

#include "driver/core/stream_context.h"

void TW5864_FlushQueuedBuffers(StreamContext* Stream, PKSPIN Pin);
