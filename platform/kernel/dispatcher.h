// Dispatcher objects (events, semaphores, threads), waits and delays. All their state changes
// under the machine clock's dispatcher lock, so virtual time knows who can run.
#pragma once

#include "platform/kernel/irql.h"
#include "platform/kernel/mm_types.h"
#include "platform/kernel/nt_status.h"
#include "platform/kernel/nt_types.h"

enum KOBJECTS : UCHAR {
  EventNotificationObject = 0,
  EventSynchronizationObject = 1,
  MutantObject = 2,
  ProcessObject = 3,
  QueueObject = 4,
  SemaphoreObject = 5,
  ThreadObject = 6,
};

enum EVENT_TYPE { NotificationEvent, SynchronizationEvent };
enum KWAIT_REASON { Executive = 0, UserRequest = 6, Suspended = 5 };

struct DISPATCHER_HEADER {
  UCHAR Type;
  UCHAR Signalling;
  UCHAR Size;
  UCHAR Reserved1;
  LONG SignalState;
  LIST_ENTRY WaitListHead;
};
static_assert(sizeof(DISPATCHER_HEADER) == 24);

struct KEVENT {
  DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;

struct KSEMAPHORE {
  DISPATCHER_HEADER Header;
  LONG Limit;
};
using PKSEMAPHORE = KSEMAPHORE*;
static_assert(sizeof(KSEMAPHORE) == 32);

using KPRIORITY_INCREMENT = LONG;
constexpr LONG IO_NO_INCREMENT = 0;

void KeInitializeEvent(PKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
LONG KeSetEvent(PKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
LONG KeResetEvent(PKEVENT Event);
void KeClearEvent(PKEVENT Event);
LONG KeReadStateEvent(PKEVENT Event);

void KeInitializeSemaphore(PKSEMAPHORE Semaphore, LONG Count, LONG Limit);
LONG KeReleaseSemaphore(PKSEMAPHORE Semaphore, KPRIORITY Increment, LONG Adjustment, BOOLEAN Wait);
LONG KeReadStateSemaphore(PKSEMAPHORE Semaphore);

// Object: any dispatcher object (event, semaphore, thread). Timeout: null = forever; negative =
// relative in 100 ns units; positive = absolute system time.
NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                               BOOLEAN Alertable, PLARGE_INTEGER Timeout);
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval);

// Fast mutexes raise to APC_LEVEL; a waiter blocks as a machine wait.
struct FAST_MUTEX {
  LONG Count;
  PVOID Owner;
  ULONG Contention;
  KEVENT Event;
  ULONG OldIrql;
};
using PFAST_MUTEX = FAST_MUTEX*;
static_assert(sizeof(FAST_MUTEX) == 56);

void ExInitializeFastMutex(PFAST_MUTEX FastMutex);
void ExAcquireFastMutex(PFAST_MUTEX FastMutex);
void ExReleaseFastMutex(PFAST_MUTEX FastMutex);
BOOLEAN ExTryToAcquireFastMutex(PFAST_MUTEX FastMutex);

namespace ksim {
// Signals a dispatcher header (for objects of this layer, such as thread objects).
void SignalObject(DISPATCHER_HEADER* header);
// Converts a Windows time-out into an absolute machine deadline.
std::int64_t DeadlineFromTimeout(const LARGE_INTEGER* timeout);
}  // namespace ksim
