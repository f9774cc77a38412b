/*
 * Keeps the current process id per thread, starting at the System id. PsGetCurrentProcess maps
 * each id to one lazily created EPROCESS that all threads share.
 * KeStackAttachProcess/KeUnstackDetachProcess and ProcessContext each save the previous id and
 * restore it, so switches must be undone in reverse order.
 */
#include "platform/kernel/process/process_context.h"

#include <map>
#include <memory>
#include <mutex>

namespace {
thread_local ULONG t_process_id = ksim::kSystemProcessId;
}

HANDLE PsGetCurrentProcessId() {
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(t_process_id));
}

PEPROCESS PsGetCurrentProcess() {
  static std::mutex mutex;
  static auto* processes = new std::map<ULONG, std::unique_ptr<EPROCESS>>;  // never destroyed
  std::lock_guard<std::mutex> lock(mutex);
  // operator[] inserts an empty slot for an id seen for the first time; the next line fills it.
  std::unique_ptr<EPROCESS>& process = (*processes)[t_process_id];
  if (!process) process = std::make_unique<EPROCESS>(EPROCESS{t_process_id});
  return process.get();
}

void KeStackAttachProcess(PRKPROCESS Process, PRKAPC_STATE ApcState) {
  ApcState->PreviousProcessId = t_process_id;
  t_process_id = Process->UniqueProcessId;
}

void KeUnstackDetachProcess(PRKAPC_STATE ApcState) { t_process_id = ApcState->PreviousProcessId; }

namespace ksim {

ULONG CurrentProcessId() { return t_process_id; }

ProcessContext::ProcessContext(ULONG process_id) : previous_(t_process_id) { t_process_id = process_id; }

ProcessContext::~ProcessContext() { t_process_id = previous_; }

}  // namespace ksim
