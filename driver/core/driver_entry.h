// The driver's entry point, its device dispatch table and the driver-wide counters.
#pragma once

#include "platform/ks/ks.h"

extern const KSDEVICE_DISPATCH g_DeviceDispatch;
extern const KSDEVICE_DESCRIPTOR g_DeviceDescriptor;

// Card starts since load; each start takes the current value as its device number.
extern ULONG g_nBoardCount;
// The next free global video and audio capture filter index.
extern ULONG g_nVideoFilterCount;
extern ULONG g_nAudioFilterCount;

NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);
