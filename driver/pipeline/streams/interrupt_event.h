// The board's single interrupt-work routine and its preview branch.
#pragma once

#include "driver/core/stream_slot_table.h"
#include "driver/pipeline/interrupt_work.h"

// An InterruptWorkRoutine: runs once per deferred call at DISPATCH_LEVEL under m_DpcLock, with the
// event class the interrupt service routine handed on (0x10 preview, 0x100 audio, 0x02 encoder,
// 0x40 tick) and its value.
void TW5864_OnInterruptEvent(PKSPIN* Pins, PKSSTREAM_POINTER* StreamPointers, PVOID Reserved1, PVOID Reserved2,
                             PUCHAR* Destinations, ULONG* FilledLengths, ULONGLONG* SequenceNumbers, UCHAR* DoneFlags,
                             UCHAR* Discontinuities, CDevice* Device, ULONG Status, ULONG Value);

// Preview frames completed: Value holds the completion bit of each engine input in its low half
// and, in its high half, which of the input's two buffers was filled (set: the first).
void TW5864_OnPreviewEvent(const InterruptWork& Work, ULONG Value);
