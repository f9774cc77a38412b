// Stream-slot operations, buffer queueing, pin state changes and the completion thread: how a
// capture pin takes part in the card's interrupt work.
#pragma once

#include "driver/core/device.h"
#include "driver/core/stream_context.h"
#include "driver/core/stream_slot_table.h"

// Slot registration and states. All return 0.
NTSTATUS CPCIBaseDevice_RegisterStreamSlot(CDevice* Device, ULONG Slot, PKSPIN Pin, PKSPIN_LOCK Lock,
                                           PLIST_ENTRY PendingList, PLIST_ENTRY CompletedList, PKSEMAPHORE Semaphore,
                                           InterruptWorkRoutine Routine);
NTSTATUS CPCIBaseDevice_UnregisterStreamSlot(CDevice* Device, ULONG Slot);
NTSTATUS CPCIBaseDevice_AcquireStreamSlot(CDevice* Device, ULONG Slot);
NTSTATUS CPCIBaseDevice_ReleaseStreamSlot(CDevice* Device, ULONG Slot);
NTSTATUS CPCIBaseDevice_PauseStreamSlot(CDevice* Device, ULONG Slot);
NTSTATUS CPCIBaseDevice_RunStreamSlot(CDevice* Device, ULONG Slot);

// The chip's interrupt sources: all that the driver uses, or none.
void CPCIBaseDevice_OnEnableInterrupts(CDevice* Device);
void CPCIBaseDevice_OnDisableInterrupts(CDevice* Device);
// After the chip was initialised again: enables the sources when any slot is acquired.
void CPCIBaseDevice_RestoreInterrupts(CDevice* Device);

// Maps a pin state change onto the stream operations of the pin's pipeline.
NTSTATUS CPCIBaseDevice_OnPinStateChange(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState);
// The capture pins' process routine: queues the leading-edge buffer for the hardware.
NTSTATUS CPCIBaseDevice_QueuePinBuffer(PKSPIN Pin);
// The body of a stream's completion thread (context = the StreamContext).
void CPCIBaseDevice_StreamCompletionThread(PVOID Context);
