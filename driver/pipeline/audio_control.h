// The audio path's entry points used by the board's event handler and the completion thread.
#pragma once

#include "driver/pipeline/interrupt_work.h"

struct StreamContext;

// The audio branch of the event handler (status 0x100).
void TW5864_OnAudioEvent(const InterruptWork& Work, ULONG Value);
// Clears the audio path's per-input state (part of the full video start).
void TW5864_ResetAudioState(CDevice* Device);
// The audio fill step of slots 24-31.
void TW5864_FillAudioFrame(StreamContext* Stream, PUCHAR Destination, ULONG FilledLength, ULONG FrameCount,
                           PUCHAR Buffer, ULONG BufferSize, ULONGLONG SequenceNumber, UCHAR Discontinuity,
                           PKSSTREAM_HEADER Header);
