// What a component includes for the kernel-streaming proxy's exports: the property request, its
// control code, and KsSynchronousDeviceControl (the host program provides it).
#pragma once

#include "platform/ks/ks_ioctl.h"
#include "platform/ks/ks_structs.h"
#include "platform/win32/windows.h"

HRESULT KsSynchronousDeviceControl(HANDLE Handle, ULONG IoControl, PVOID InBuffer, ULONG InLength, PVOID OutBuffer,
                                   ULONG OutLength, PULONG BytesReturned);
