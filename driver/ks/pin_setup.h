// Steps shared by the video and audio capture pins: the common stream context of a new pin, and
// the private copy of the pin's descriptor and allocator framing that a format installs.
#pragma once

#include "driver/core/device.h"
#include "driver/core/lock_guards.h"
#include "driver/core/stream_context.h"
#include "platform/ks/ks.h"

// Device, pin, slot, the card's pipeline, the queue lock and the empty buffer lists.
void InitializeStreamContext(StreamContext* Stream, CDevice* Device, PKSPIN Pin, ULONG StreamSlot);

// Frames of FrameSize bytes in the first framing item (physical and framing ranges, no stepping).
// STATUS_UNSUCCESSFUL when the copies cannot be made.
NTSTATUS InstallPinFraming(PKSPIN Pin, ULONG Frames, ULONG FrameSize);

// The next buffer a stream completes carries a discontinuity. Taken under the deferred-call lock,
// which the interrupt work holds when it moves the flag into a buffer.
void MarkStreamRestart(StreamContext* Stream);
