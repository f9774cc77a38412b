// The on-screen display renderer: draws the changed text lines of one input into the chip's DDR.
#pragma once

#include "driver/core/device.h"

ULONG TW5864_RenderOsd(CDevice* Device, ULONG Input);

// After the chip lost its memory (sleep): every shown line is drawn again at its next render.
void TW5864_InvalidateOsd(CDevice* Device);
