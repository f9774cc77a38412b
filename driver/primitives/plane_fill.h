// The two fills that paint solid pictures (the virtual video pin's no-signal screen).
#pragma once

#include "driver/primitives/primitive_types.h"

// Fills a Width x Height block of bytes with nValue, row after row, each row nStep bytes after the
// previous one. -8 for a null destination, -6 for a width or height of 0 or less.
PRIMITIVE_STATUS PlaneSet8(BYTE nValue, PUCHAR pDestination, LONG nStep, IMAGE_SIZE Size);

// Fills every 4-byte pixel of a Width x Height block (Width counts pixels) with the four bytes at
// pValue, in their order. -8 for a null pointer, -6 for a width or height of 0 or less.
PRIMITIVE_STATUS PixelSet32(const UCHAR* pValue, PUCHAR pDestination, LONG nStep, IMAGE_SIZE Size);
