// The fill step of the virtual video pin: timing, frame information and the no-signal screen of a
// buffer into which a pushed picture was copied.
#pragma once

#include "driver/core/stream_context.h"

// The descriptor length that says no picture was copied.
constexpr ULONG kVirtualNoPicture = 0xFFFFFFFF;

// Completes one buffer of the virtual video pin. Data and DataLength: the picture copied into
// Buffer and its length (kVirtualNoPicture, or less than the pin's frame, gives the no-signal
// screen). DataUsed is what the buffer holds afterwards, never more than BufferSize. A non-zero
// Discontinuity returns the buffer empty and marks the next one.
ULONG TW5864_FillVirtualVideoFrame(VideoPinContext* Pin, PUCHAR Data, ULONG DataLength, ULONG FrameCount,
                                   PUCHAR Buffer, ULONG BufferSize, ULONGLONG Sequence, UCHAR Discontinuity,
                                   PKSSTREAM_HEADER Header);
