// The on-screen display's part of the chip work area.
#pragma once

#include "platform/kernel/wdm.h"

struct OsdWorkArea {
  ULONG Reserved;  // the renderer's cached time fields and state go here
};
