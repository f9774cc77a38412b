// The audio path's part of the chip work area: per-input drift and resampling state.
#pragma once

#include "platform/kernel/wdm.h"

struct AudioWorkArea {
  ULONG Reserved;  // the audio branch's per-input state goes here
};
