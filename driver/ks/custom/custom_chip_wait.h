// The settling pause the GPIO and EEPROM handlers leave between chip accesses.
#pragma once

#include "platform/kernel/wdm.h"

inline void WaitTenMilliseconds() {
  LARGE_INTEGER interval;
  interval.QuadPart = -10 * 10000LL;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}
