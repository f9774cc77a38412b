// The process on whose behalf a thread runs. A request that an application sends through the
// kernel-streaming door enters the kernel in its process, so a driver can map views into the
// caller; system threads and everything else run in the System process.
#pragma once

#include "platform/kernel/nt_types.h"

HANDLE PsGetCurrentProcessId();

// A process as the kernel names it. One object per process id, kept for the machine's life, so a
// pointer a driver recorded stays comparable after the process ends.
struct EPROCESS {
  ULONG UniqueProcessId;
};
using PEPROCESS = EPROCESS*;
using PRKPROCESS = EPROCESS*;
PEPROCESS PsGetCurrentProcess();
#define IoGetCurrentProcess() PsGetCurrentProcess()

// Attaching runs the calling thread in another process's address space until it detaches, so a
// driver can unmap a view that process holds.
struct KAPC_STATE {
  ULONG PreviousProcessId;
};
using PRKAPC_STATE = KAPC_STATE*;
void KeStackAttachProcess(PRKPROCESS Process, PRKAPC_STATE ApcState);
void KeUnstackDetachProcess(PRKAPC_STATE ApcState);

namespace ksim {

constexpr ULONG kSystemProcessId = 4;

ULONG CurrentProcessId();

// While it lives, the calling thread runs in the given process.
class ProcessContext {
 public:
  explicit ProcessContext(ULONG process_id);
  ~ProcessContext();
  ProcessContext(const ProcessContext&) = delete;
  ProcessContext& operator=(const ProcessContext&) = delete;

 private:
  ULONG previous_;
};

}  // namespace ksim
