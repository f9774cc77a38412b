// The accumulation of a pin's samples into fixed packets, in the pin's staging buffer.
#pragma once

#include "driver/pipeline/audio/audio_pin_state.h"

// Appends 16-bit samples to the pin's accumulation.
void TW5864_AccumulateAudio(AudioPinContext& Pin, const SHORT* Samples, ULONG Count);

bool TW5864_AudioPacketReady(AudioPinContext& Pin);

// Copies the first packet to Destination, or drops it when Destination is null, and moves the
// samples after it to the front.
void TW5864_TakeAudioPacket(AudioPinContext& Pin, PUCHAR Destination);
