// The chip layer's own block, allocated and zeroed at start: the GPIO shadow, the on-screen
// display's cache, the encoder's per-board and per-stream state and the audio path's state.
#pragma once

#include "driver/pipeline/audio/audio_work_area.h"
#include "driver/pipeline/encoder/encoder_work_area.h"
#include "driver/pipeline/osd/osd_work_area.h"
#include "platform/kernel/wdm.h"

constexpr ULONG kChipWorkAreaSize = 24624;

struct ChipWorkAreaFields {
  ULONG GpioShadow;  // direction half of the GPIO register (bits 8-15)
  OsdWorkArea Osd;
  EncoderWorkArea Encoder;
  AudioWorkArea Audio;
};

struct ChipWorkArea : ChipWorkAreaFields {
  UCHAR Reserved[kChipWorkAreaSize - sizeof(ChipWorkAreaFields)];
};
static_assert(sizeof(ChipWorkArea) == kChipWorkAreaSize);
