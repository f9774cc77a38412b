// The card's interrupt: the service routine, the deferred call it queues, and the chip's event
// classes they pass between them.
#pragma once

#include "driver/core/device.h"

// Interrupt status classes, in the order the service routine tests them.
constexpr ULONG kEventOverflow = 0x20;
constexpr ULONG kEventEncoder = 0x02;
constexpr ULONG kEventPreview = 0x10;
constexpr ULONG kEventAudio = 0x100;
constexpr ULONG kEventTick = 0x40;
constexpr ULONG kDeferredEvents = 0x152;

// Interrupt enable masks: every source the driver uses, and the same without the tick (0x40),
// which stays masked from an interrupt until its deferred call has run.
constexpr ULONG kAllInterruptSources = 0xFF77;
constexpr ULONG kAllSourcesButTick = 0xFF37;

// TRUE when the interrupt was the card's.
BOOLEAN CPCIBaseDevice_OnInterruptHandle(PKINTERRUPT Interrupt, PVOID Context);
// Arguments: the event class and its value.
void CPCIBaseDevice_OnDpcHandle(PKDPC Dpc, PVOID Context, PVOID Argument1, PVOID Argument2);
