// The preview picture's conversion from the chip's 4:2:0 layout to the application's YV12 buffer.
#pragma once

#include "platform/kernel/wdm.h"

// The chip's picture: nWidth x nHeight luma bytes, then nWidth x nHeight / 2 bytes of Cb, Cr pairs.
// YV12: the luma plane, then the Cr plane, then the Cb plane, nWidth x nHeight / 4 bytes each.
// Writes the YV12 picture in that order and stops at nDestinationSize; returns the bytes written
// (0 for a null pointer or an empty picture).
ULONG ConvertChip420ToYv12(const UCHAR* pSource, ULONG nWidth, ULONG nHeight, PUCHAR pDestination,
                           ULONG nDestinationSize);

// The same conversion one byte at a time: the reference that the fast one is held to.
ULONG ConvertChip420ToYv12Plain(const UCHAR* pSource, ULONG nWidth, ULONG nHeight, PUCHAR pDestination,
                                ULONG nDestinationSize);
