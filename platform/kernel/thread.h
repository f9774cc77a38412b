// System threads: handles, referenced thread objects that can be waited on, priorities.
#pragma once

#include <cstddef>

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/nt_status.h"
#include "platform/kernel/nt_types.h"

struct OBJECT_ATTRIBUTES;
struct CLIENT_ID {
  HANDLE UniqueProcess;
  HANDLE UniqueThread;
};

struct KTHREAD {
  DISPATCHER_HEADER Header;  // signalled when the thread has ended
  KPRIORITY Priority;
  NTSTATUS ExitStatus;
  void* Internal;
};
using PKTHREAD = KTHREAD*;
using ETHREAD = KTHREAD;
using PETHREAD = KTHREAD*;
using PRKTHREAD = KTHREAD*;

using PKSTART_ROUTINE = void (*)(PVOID StartContext);

constexpr ACCESS_MASK THREAD_ALL_ACCESS = 0x1FFFFF;
constexpr KPRIORITY LOW_REALTIME_PRIORITY = 16;
constexpr KPRIORITY HIGH_PRIORITY = 31;

NTSTATUS PsCreateSystemThread(PHANDLE ThreadHandle, ULONG DesiredAccess, OBJECT_ATTRIBUTES* ObjectAttributes,
                              HANDLE ProcessHandle, CLIENT_ID* ClientId, PKSTART_ROUTINE StartRoutine,
                              PVOID StartContext);
[[noreturn]] NTSTATUS PsTerminateSystemThread(NTSTATUS ExitStatus);
PKTHREAD KeGetCurrentThread();
PETHREAD PsGetCurrentThread();
KPRIORITY KeSetPriorityThread(PKTHREAD Thread, KPRIORITY Priority);
KPRIORITY KeQueryPriorityThread(PKTHREAD Thread);

namespace ksim {
// System threads created and not yet ended.
std::size_t LiveSystemThreads();
// Joins every ended system thread (done by ksim::Kernel before the machine stops).
void JoinSystemThreads();
// For a quiescent point (the end of a fuzz input, before a leak check): waits until every system
// thread created has started running and joins each one whose routine has returned, so that
// nothing of an ended thread is still being freed and nothing of a new one is held only by the
// thread library. Threads still in their routine are left running.
void SettleSystemThreads();
// System threads not yet joined: running, or ended since the last join.
std::size_t UnjoinedSystemThreads();
}  // namespace ksim
