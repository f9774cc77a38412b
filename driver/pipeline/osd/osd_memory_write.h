// The chip's memory-write engine, through which the OSD puts descriptors and bitmap blocks into
// DDR: a 12- or 32-byte write at a time, seen in the DDR window while bit 15 of 0x0030 is set.
#pragma once

#include "driver/core/device.h"

// Shows the engine's registers in the DDR window, so that its busy bit can be polled.
void TW5864_SelectMemoryWriteEngine(CDevice* Device);

// Writes Count words (3 or 8) to DDR byte Address. A busy engine is waited for at most 1000
// reads; FALSE when it stayed busy and nothing was written. The completion is waited for and
// acknowledged the same way; one that never comes is left unacknowledged.
BOOLEAN TW5864_MemoryWrite(CDevice* Device, ULONG Address, const ULONG* Words, ULONG Count);
