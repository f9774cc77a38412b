// The 8 kHz to 16 kHz step of the audio path: linear interpolation within one block.
#pragma once

#include "platform/kernel/wdm.h"

// Writes 2 x Count samples: each input sample, then the mean of it and its successor (rounded down);
// the last sample, whose successor is in the next block, is written twice.
void TW5864_DoubleAudioRate(const SHORT* Input, ULONG Count, SHORT* Output);
