// The chip layer's own block, allocated and zeroed at start: the GPIO shadow and the encoder's
// per-board and per-stream state.
#pragma once

#include "platform/kernel/wdm.h"

struct ChipWorkArea {
  ULONG GpioShadow;  // direction half of the GPIO register (bits 8-15)
  ULONG Reserved[6155];
};
constexpr ULONG kChipWorkAreaSize = 24624;
static_assert(sizeof(ChipWorkArea) == kChipWorkAreaSize);

