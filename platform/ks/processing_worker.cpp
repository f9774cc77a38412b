/*
 * Runs pin processing on one system thread. Queue adds a pin once and signals wake_; Run takes
 * pins in FIFO order and records the one being processed in current_. Forget removes a pin and
 * waits until no run of it is in progress, so the pin can then be freed. The destructor sets
 * stopping_, wakes the thread and waits for it to exit.
 */
#include <algorithm>

#include "platform/kernel/lock_order.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/thread.h"
#include "platform/ks/pin.h"
#include "platform/ks/spin_guard.h"

namespace ksim::ks {

ProcessingWorker::ProcessingWorker() {
  KeInitializeSpinLock(&lock_);
  KeInitializeEvent(&wake_, SynchronizationEvent, FALSE);
  KeInitializeEvent(&current_done_, NotificationEvent, TRUE);
}

ProcessingWorker::~ProcessingWorker() {
  if (started_) {
    {
      SpinGuard guard(&lock_);
      stopping_ = true;
    }
    KeSetEvent(&wake_, 0, FALSE);
    KeWaitForSingleObject(thread_, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(thread_);
  }
  lock_order::ForgetRange(&lock_, sizeof lock_);
}

NTSTATUS ProcessingWorker::Start() {
  // Calling Start again is harmless. The handle is closed once the thread object is referenced,
  // and the destructor waits on that reference.
  if (started_) return STATUS_SUCCESS;
  HANDLE handle = nullptr;
  NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                         &ProcessingWorker::ThreadRoutine, this);
  if (!NT_SUCCESS(status)) return status;
  status = ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &thread_, nullptr);
  ZwClose(handle);
  if (!NT_SUCCESS(status)) return status;
  started_ = true;
  return STATUS_SUCCESS;
}

void ProcessingWorker::Queue(PinImpl* pin) {
  {
    SpinGuard guard(&lock_);
    if (std::find(queued_.begin(), queued_.end(), pin) == queued_.end()) queued_.push_back(pin);
  }
  KeSetEvent(&wake_, 0, FALSE);
}

void ProcessingWorker::Forget(PinImpl* pin) {
  for (;;) {
    {
      SpinGuard guard(&lock_);
      queued_.erase(std::remove(queued_.begin(), queued_.end(), pin), queued_.end());
      // Loops because the pin may have been queued again and picked up while this call waited.
      if (current_ != pin) return;
    }
    KeWaitForSingleObject(&current_done_, Executive, KernelMode, FALSE, nullptr);
  }
}

void ProcessingWorker::ThreadRoutine(PVOID context) { static_cast<ProcessingWorker*>(context)->Run(); }

void ProcessingWorker::Run() {
  for (;;) {
    KeWaitForSingleObject(&wake_, Executive, KernelMode, FALSE, nullptr);
    for (;;) {
      PinImpl* pin;
      {
        SpinGuard guard(&lock_);
        // Checked before each pin, so pins still queued at shutdown are not run.
        if (stopping_) return;
        if (queued_.empty()) break;
        pin = queued_.front();
        queued_.erase(queued_.begin());
        current_ = pin;
        // Reset under the lock together with current_, so Forget never waits on a stale signal.
        KeResetEvent(&current_done_);
      }
      pin->RunScheduledProcessing();
      {
        SpinGuard guard(&lock_);
        current_ = nullptr;
        KeSetEvent(&current_done_, 0, FALSE);
      }
    }
  }
}

}  // namespace ksim::ks
