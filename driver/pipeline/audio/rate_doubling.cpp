/*
 * Doubles a block's sample rate by inserting the mean of each pair of neighbouring samples.
 */
#include "driver/pipeline/audio/rate_doubling.h"

void TW5864_DoubleAudioRate(const SHORT* Input, ULONG Count, SHORT* Output) {
  for (ULONG k = 0; k < Count; ++k) {
    // Widening to LONG keeps the sum of the pair from overflowing SHORT.
    const LONG sample = Input[k];
    const LONG successor = k + 1 < Count ? Input[k + 1] : sample;
    Output[2 * k] = static_cast<SHORT>(sample);
    Output[2 * k + 1] = static_cast<SHORT>((sample + successor) >> 1);
  }
}
