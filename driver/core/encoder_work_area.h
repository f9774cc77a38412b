// The encoder's part of the chip work area: the per-board engine state and the encoder stream table.
#pragma once

#include "platform/kernel/wdm.h"

struct EncoderWorkArea {
  ULONG Reserved;  // the current-picture word, tick count, rotating input and stream table go here
};
