// What the video start and the preview path need to know about the board and its line standard.
#pragma once

#include "driver/core/device.h"

enum class LineStandard { k525, k625, kNone };

// The decoder standard setting: 525-line when it intersects 0xA07, else 625-line when it
// intersects 0x1FF5F0.
LineStandard TW5864_LineStandard(const CDevice* Device);

// The eight-input board carries external decoders and shares one frame buffer per input.
bool TW5864_IsEightInputBoard(const CDevice* Device);
