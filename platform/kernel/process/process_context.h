// The process on whose behalf a thread runs. A request that an application sends through the
// kernel-streaming door enters the kernel in its process, so a driver can map views into the
// caller; system threads and everything else run in the System process.
#pragma once

#include "platform/kernel/nt_types.h"

HANDLE PsGetCurrentProcessId();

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
