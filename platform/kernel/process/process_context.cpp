#include "platform/kernel/process/process_context.h"

namespace {
thread_local ULONG t_process_id = ksim::kSystemProcessId;
}

HANDLE PsGetCurrentProcessId() {
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(t_process_id));
}

namespace ksim {

ULONG CurrentProcessId() { return t_process_id; }

ProcessContext::ProcessContext(ULONG process_id) : previous_(t_process_id) { t_process_id = process_id; }

ProcessContext::~ProcessContext() { t_process_id = previous_; }

}  // namespace ksim
