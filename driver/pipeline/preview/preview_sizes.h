// The preview engine's picture sizes: which size a requested one becomes, and the register bits
// that select it per engine input.
#pragma once

#include "driver/core/device.h"

struct PreviewSize {
  ULONG Width;
  ULONG Height;
};

// Maps a CustomPreviewVideoResolutionProperty value, (width shl 12) OR height with or without its
// pending marks, onto the size the engine delivers: full width keeps its frame or field height
// for the standard, everything else becomes the half-width field.
PreviewSize TW5864_MapPreviewSize(ULONG Requested, bool Lines525);

// 0xC008 bit k and the two scale bits of engine input k (0xC020 for inputs 0-7, 0xC024 above).
void TW5864_ProgramPreviewScale(CDevice* Device, ULONG Input, ULONG Width);
// The size bits of input 0-3 in 0x18044: two bits at 2i and bit i + 8.
void TW5864_ProgramPreviewSizeBits(CDevice* Device, ULONG Input, ULONG Width);
// The global scaler field of 0x18044, chosen by input 0's width.
void TW5864_ProgramPreviewGlobalScaler(CDevice* Device, ULONG Width);
