// The preview fill step: completes one YV12 buffer of a preview slot (0-7) from the frame buffer
// the chip filled, with its presentation time and frame information.
#pragma once

#include "driver/core/stream_context.h"

// A StreamFillRoutine. Destination is the byte holding the filled buffer's bit; Sequence the
// picture number (0: the stream's picture count); a non-zero Discontinuity returns the buffer
// empty and marks the next one DATADISCONTINUITY. Writes at most BufferSize bytes: the negotiated
// width x height as YV12; DataUsed says how many.
void TW5864_FillPreviewFrame(StreamContext* Stream, PUCHAR Destination, ULONG FilledLength, ULONG FrameCount,
                             PUCHAR Buffer, ULONG BufferSize, ULONGLONG Sequence, UCHAR Discontinuity,
                             PKSSTREAM_HEADER Header);
