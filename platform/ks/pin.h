// A pin: its connection, its state machine (through the intermediate states), its queue of
// frames and the scheduling of its Process routine.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/dpc.h"
#include "platform/ks/door/door_request.h"
#include "platform/ks/ks_clock.h"
#include "platform/ks/object_bag.h"
#include "platform/ks/object_header.h"
#include "platform/ks/stream_queue.h"

namespace ksim::ks {

class ClockImpl;

class PinImpl {
 public:
  PinImpl(FilterImpl* filter, ULONG pin_id, const KSPIN_CONNECT& connect, door::Bytes format);
  PinImpl(const PinImpl&) = delete;
  PinImpl& operator=(const PinImpl&) = delete;

  PKSPIN ks() { return &embedded_.object; }
  FILE_OBJECT* file() { return &file_; }
  FilterImpl* filter() const { return filter_; }
  const KSPIN_DESCRIPTOR_EX* descriptor() { return ks()->Descriptor; }
  StreamQueue& queue() { return queue_; }
  ULONG header_size();

  // Creation: checks interface and medium, matches the connection format against the ranges
  // (SetDataFormat), then Create.
  NTSTATUS CheckConnection();
  NTSTATUS MatchFormat(PKSDATAFORMAT old_format);
  NTSTATUS Create();
  void DiscardUncreated();

  void Reference();
  bool TryReference();
  void Release();

  // With the filter's control mutex held.
  NTSTATUS SetState(KSSTATE target, bool force = false);
  NTSTATUS ChangeFormat(const std::uint8_t* format, ULONG length);
  NTSTATUS SetMasterClock(ClockImpl* clock);
  // Surprise removal: cancels the queued requests and stops the pin.
  void ShutDown();

  // Streaming.
  NTSTATUS SubmitStream(std::unique_ptr<StreamRequest> request, bool read);
  void Cancel(const void* file) { queue_.Cancel(file); }
  void RequestProcessing(bool asynchronous);
  void RunScheduledProcessing();

  NTSTATUS GetReferenceClock(PIKSREFERENCECLOCK* clock);

 private:
  ~PinImpl();
  void Destroy();
  bool ProcessingAllowedLocked();
  void RunProcessLoop();
  void WaitProcessingIdle();
  void SetProcessingStateLocked(KSSTATE state);
  void Schedule();
  static void DpcRoutine(PKDPC dpc, PVOID context, PVOID, PVOID);

  Embedded<KSPIN> embedded_;
  ObjectBag bag_;
  FILE_OBJECT file_{};
  FilterImpl* filter_;
  door::Bytes format_;
  std::atomic<long> references_{1};
  bool created_ = false;
  ClockImpl* clock_ = nullptr;

  StreamQueue queue_;
  // Under the queue's lock.
  KSSTATE processing_state_ = KSSTATE_STOP;
  bool closing_ = false;
  bool running_ = false;
  bool again_ = false;
  bool scheduled_ = false;
  std::atomic<bool> dpc_used_{false};
  KEVENT idle_;  // notification: set while Process is not running
  KDPC dpc_{};
};

// Runs the Process routines of passive-level pins that were asked for asynchronously.
class ProcessingWorker {
 public:
  ProcessingWorker();
  ~ProcessingWorker();
  ProcessingWorker(const ProcessingWorker&) = delete;
  ProcessingWorker& operator=(const ProcessingWorker&) = delete;

  NTSTATUS Start();
  void Queue(PinImpl* pin);
  // The pin goes away: it is taken off the queue, and a run in progress is waited for.
  void Forget(PinImpl* pin);

 private:
  static void ThreadRoutine(PVOID context);
  void Run();

  KSPIN_LOCK lock_ = 0;
  std::vector<PinImpl*> queued_;
  PinImpl* current_ = nullptr;
  bool stopping_ = false;
  bool started_ = false;
  KEVENT wake_;
  KEVENT current_done_;
  PVOID thread_ = nullptr;
};

}  // namespace ksim::ks
