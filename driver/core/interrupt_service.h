// The card's interrupt: the service routine and the deferred call it queues (the chip's event
// classes they pass between them are in the register map).
#pragma once

#include "driver/core/device.h"

// TRUE when the interrupt was the card's.
BOOLEAN CPCIBaseDevice_OnInterruptHandle(PKINTERRUPT Interrupt, PVOID Context);
// Arguments: the event class and its value.
void CPCIBaseDevice_OnDpcHandle(PKDPC Dpc, PVOID Context, PVOID Argument1, PVOID Argument2);
