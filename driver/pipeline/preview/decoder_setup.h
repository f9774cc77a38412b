// Video start's decoder steps: the line standard and the picture settings of the chip's own
// decoders and, on the eight-input board, of the external decoders on the serial bus.
#pragma once

#include "driver/core/device.h"
#include "driver/hw/board.h"

void TW5864_ProgramDecoderStandard(CDevice* Device, LineStandard Standard);
void TW5864_ProgramDecoderPictureSettings(CDevice* Device);
