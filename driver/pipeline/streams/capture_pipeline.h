// The TW5864's capture pipeline: the stream operations every capture pin runs through its state
// changes, and the fill step of each slot range.
#pragma once

#include "driver/core/stream_context.h"

extern const StreamPipeline g_Tw5864CapturePipeline;
