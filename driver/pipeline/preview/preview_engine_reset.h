// Stops the preview engine and clears its schedule, scale, standard and DMA registers (video
// start before programming it, video stop after the last stream).
#pragma once

#include "driver/core/device.h"

void TW5864_ResetPreviewEngine(CDevice* Device);
