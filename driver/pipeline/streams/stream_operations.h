// The six stream operations that pin state changes run for a capture pin (create, start, pause,
// run, stop, destroy), each given the pin's stream context and the pin. The slot is the one the
// pin dispatch recorded in the context; a slot of 32 or more (the virtual audio pin) has no
// hardware stream and is never registered.
#pragma once

#include "driver/core/stream_context.h"

// create: semaphore, reference clock of a capture-category pin, empty lists, video start and slot
// registration. Returns the status of the video start.
NTSTATUS TW5864_StartStream(StreamContext* Stream, PKSPIN Pin);
// start: the completion thread, then the slot acquired (the first one enables the interrupts).
NTSTATUS TW5864_StartStreamDelivery(StreamContext* Stream, PKSPIN Pin);
NTSTATUS TW5864_PauseStream(StreamContext* Stream, PKSPIN Pin);
NTSTATUS TW5864_RunStream(StreamContext* Stream, PKSPIN Pin);
// stop: the slot released and the completion thread ended; with the DirectSound patch the queued
// buffers also go back at once.
NTSTATUS TW5864_StopStreamDelivery(StreamContext* Stream, PKSPIN Pin);
// destroy: slot unregistered, queued buffers returned empty, clock released, video stop.
NTSTATUS TW5864_StopStream(StreamContext* Stream, PKSPIN Pin);
