// Emulation prevention of the H.264 byte stream, applied to the encoder's payload.
#pragma once

#include "platform/kernel/wdm.h"

// Copies nCount source bytes in order; wherever the last two bytes written are 00 00 and the next
// source byte is 00, 01, 02 or 03, writes a 03 first (and the zero count restarts after it).
// Stops when nLimit bytes have been written; returns the bytes written (0 for a null pointer).
// Bytes of the destination past the returned count but below nLimit may have been overwritten.
ULONG TW5864_InsertEmulationPrevention(PUCHAR pDestination, const UCHAR* pSource, ULONG nCount, ULONG nLimit);

// The same rule one byte at a time: the reference that the fast routine is held to.
ULONG TW5864_InsertEmulationPreventionPlain(PUCHAR pDestination, const UCHAR* pSource, ULONG nCount, ULONG nLimit);
