// The two-wire bus bit-banged on the GPIO register, to the board microcontroller.
#pragma once

#include "driver/core/device.h"

void TW5864_GpioBusStart(CDevice* Device);
void TW5864_GpioBusStop(CDevice* Device);
// Eight bits, most significant first, then one acknowledge clock (read, not acted upon).
void TW5864_GpioBusWriteByte(CDevice* Device, UCHAR Value);
// Start, 0xA2, register, value, stop.
void TW5864_MicrocontrollerWrite(CDevice* Device, UCHAR Register, UCHAR Value);
