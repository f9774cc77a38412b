// Programs the H.264 engine for the next picture of a stream and starts it.
#pragma once

#include "driver/core/device.h"

// Motion-estimation cost of a QP (0-51).
ULONG EncoderLambda(ULONG Qp);

// The stream's pending input frame and settings are in its table entry; afterwards the engine
// runs and the current-picture word names the stream.
void TW5864_StartEncoderPicture(CDevice* Device, ULONG StreamIndex);
