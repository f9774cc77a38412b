// The encoder's entry points used by video start and by the board's event handler.
#pragma once

#include "driver/pipeline/interrupt_work.h"

// Stream table defaults, pending settings and the encoder input engine; part of the full video start.
void TW5864_InitializeEncoderStreams(CDevice* Device);
// Clears the current-picture word and the tick count (video start and stop).
void TW5864_ResetEncoderEngineState(CDevice* Device);
// The encoder's share of every event: the completion (status 0x02), the tick (0x40), the watchdog
// and, at the end, the scheduler.
void TW5864_OnEncoderEvent(const InterruptWork& Work, ULONG Status, ULONG Value);
// The compressed fill step of slots 8-23 and the flush variant of slots 8-19.
void TW5864_FillCompressedFrame(struct StreamContext* Stream, PUCHAR Destination, ULONG HeaderLength,
                                ULONG FrameCount, PUCHAR Buffer, ULONG BufferSize, ULONGLONG SequenceNumber,
                                UCHAR Discontinuity, PKSSTREAM_HEADER Header);
void TW5864_FlushCompressedFrame(struct StreamContext* Stream, PUCHAR Destination, ULONG HeaderLength,
                                 ULONG FrameCount, PUCHAR Buffer, ULONG BufferSize, ULONGLONG SequenceNumber,
                                 UCHAR Discontinuity, PKSSTREAM_HEADER Header);
