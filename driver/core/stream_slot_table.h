// The 32 stream slots through which deferred calls hand interrupt work to streams. Allocated and
// cleared at start; the interrupt and streaming code fills it.
#pragma once

#include "platform/kernel/wdm.h"

struct KSPIN;

constexpr int kStreamSlots = 32;

using InterruptWorkRoutine = void (*)();  // the streaming code gives it its real signature

struct StreamSlotTable {
  ULONG nRegistered;
  ULONG nActive;
  InterruptWorkRoutine pfnInterruptWork;
  KSPIN* pPin[kStreamSlots];
  ULONG nState[kStreamSlots];
  PKSPIN_LOCK pLock[kStreamSlots];
  LIST_ENTRY* pPendingList[kStreamSlots];
  LIST_ENTRY* pCompletedList[kStreamSlots];
  PKSEMAPHORE pSemaphore[kStreamSlots];
};
