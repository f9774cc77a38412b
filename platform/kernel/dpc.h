// Deferred procedure calls: queued from any level, run later one at a time at DISPATCH_LEVEL.
#pragma once

#include "platform/kernel/nt_types.h"

struct KDPC;
using PKDPC = KDPC*;
using PKDEFERRED_ROUTINE = void (*)(PKDPC Dpc, PVOID DeferredContext, PVOID SystemArgument1, PVOID SystemArgument2);

struct KDPC {
  UCHAR Type;
  UCHAR Importance;
  volatile USHORT Number;
  PVOID DpcListEntry;  // SINGLE_LIST_ENTRY
  ULONG_PTR ProcessorHistory;
  PKDEFERRED_ROUTINE DeferredRoutine;
  PVOID DeferredContext;
  PVOID SystemArgument1;
  PVOID SystemArgument2;
  PVOID DpcData;  // non-null while the object is queued
};
static_assert(sizeof(KDPC) == 64);

void KeInitializeDpc(PKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext);
// FALSE when the object is already queued.
BOOLEAN KeInsertQueueDpc(PKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2);
BOOLEAN KeRemoveQueueDpc(PKDPC Dpc);
// Returns when every DPC queued before the call has run.
void KeFlushQueuedDpcs();

namespace ksim {

// Starts and stops the DPC delivery thread (done by ksim::Kernel).
void StartDpcDelivery();
void StopDpcDelivery();
// An interrupt's delivery, around its service routines: the DPCs they queue are run by the
// delivering thread when it leaves interrupt level, as a processor drains its DPC queue, one at a
// time with the DPC thread's (the DPC thread is neither woken for them nor handed the work).
void BeginInterruptDelivery();
void RunDpcsQueuedByInterrupt();
// Tests hold delivery back (DPCs stay queued) and release it.
void HoldDpcDelivery(bool hold);
std::size_t QueuedDpcCount();

}  // namespace ksim
