// The PCI resources of a card: windows, DMA memory, frame buffers, the slot table, the
// deferred-call ring and the interrupt. Both routines are safe after any partial start.
#pragma once

#include "driver/core/device.h"
#include "platform/ks/ks.h"

// On failure everything acquired so far has been released.
NTSTATUS CPCIBaseDevice_InitializeResources(CDevice* Device, PKSDEVICE KsDevice, PCM_RESOURCE_LIST Translated);
void CPCIBaseDevice_ReleaseResources(CDevice* Device);
