// The kernel debug print. Lines land in ksim::DebugLog (debug_log.h); the format conventions are
// the Windows kernel's (format.h), so %ws, %wZ and %I64x work and every other byte of the format,
// such as the Big5 multiplication sign 0xA1 0xD1, is kept as it is.
#pragma once

#include "platform/kernel/nt_types.h"

// Callable at any IRQL. Returns STATUS_SUCCESS, or STATUS_INVALID_PARAMETER for a null format.
// Unlike the real debugger there is no 512-byte limit per call: nothing printed is cut.
ULONG DbgPrint(PCSTR Format, ...);
