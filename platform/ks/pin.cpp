/*
 * Implements one connected pin. Construction fills the public KSPIN and its file object;
 * CheckConnection, MatchFormat and Create then admit it. Reference counting ends in Destroy, which
 * tears the pin down in a fixed order. SetState walks the device state one step at a time, while
 * the processing state, guarded by the queue's spin lock, decides when the minidriver's Process
 * may run. Requests enter the queue through SubmitStream, and RequestProcessing either runs the
 * Process loop on the calling thread or hands it to a DPC or to the device's processing worker.
 */
#include "platform/ks/pin.h"

#include <cstring>

#include "platform/ks/clock_impl.h"
#include "platform/ks/device.h"
#include "platform/ks/filter.h"
#include "platform/ks/intersection.h"
#include "platform/ks/ks_api.h"
#include "platform/ks/live_objects.h"
#include "platform/ks/request_irp.h"
#include "platform/ks/spin_guard.h"

namespace ksim::ks {

namespace {

// Pin descriptors lie PinDescriptorSize bytes apart, so pin 2 with a size of 0x60 starts 0xC0
// bytes in.
const KSPIN_DESCRIPTOR_EX* PinDescriptorOf(FilterImpl* filter, ULONG pin_id) {
  const KSFILTER_DESCRIPTOR* descriptor = filter->ks()->Descriptor;
  return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(reinterpret_cast<const char*>(descriptor->PinDescriptors) +
                                                      static_cast<std::size_t>(pin_id) *
                                                          descriptor->PinDescriptorSize);
}

bool IdentifierMatches(const KSIDENTIFIER& a, const KSIDENTIFIER& b) { return a.Set == b.Set && a.Id == b.Id; }

}  // namespace

// Takes a reference on the filter, which DiscardUncreated or Destroy gives back after deleting the
// pin. format_ owns the bytes that ConnectionFormat points into.
PinImpl::PinImpl(FilterImpl* filter, ULONG pin_id, const KSPIN_CONNECT& connect, door::Bytes format)
    : filter_(filter),
      format_(std::move(format)),
      queue_(this, PinDescriptorOf(filter, pin_id)->PinDescriptor.DataFlow == KSPIN_DATAFLOW_OUT) {
  InitializeEmbedded(embedded_, ObjectKind::kPin, this);
  KSPIN& pin = embedded_.object;
  pin.Descriptor = PinDescriptorOf(filter, pin_id);
  pin.Bag = bag_.handle();
  pin.Context = filter->ks()->Context;  // the parent's context until Create sets its own
  pin.Id = pin_id;
  pin.Communication = KSPIN_COMMUNICATION_SINK;  // applications connect to it; it connects to nobody
  pin.ConnectionIsExternal = FALSE;
  pin.ConnectionInterface = connect.Interface;
  pin.ConnectionMedium = connect.Medium;
  pin.ConnectionPriority = connect.Priority;
  pin.ConnectionFormat = reinterpret_cast<PKSDATAFORMAT>(format_.data());
  pin.DataFlow = pin.Descriptor->PinDescriptor.DataFlow;
  pin.DeviceState = KSSTATE_STOP;
  pin.ClientState = KSSTATE_STOP;
  pin.ResetState = KSRESET_END;
  file_.DeviceObject = filter->file()->DeviceObject;
  // FsContext points at the pin's header, whose owner field is this object.
  file_.FsContext = &embedded_.header;
  file_.RelatedFileObject = filter->file();
  // Starts signaled because Process is not running; RequestProcessing resets it and RunProcessLoop
  // sets it again.
  KeInitializeEvent(&idle_, NotificationEvent, TRUE);
  KeInitializeDpc(&dpc_, &PinImpl::DpcRoutine, this);
  filter->Reference();
  CountCreated(LiveKind::kPin);
}

// The destructor is private, so it is reached only through DiscardUncreated and Destroy. The bag's
// items are freed with the pin.
PinImpl::~PinImpl() {
  bag_.Empty();
  CountDestroyed(LiveKind::kPin);
}

ULONG PinImpl::header_size() {
  ULONG size = ks()->StreamHeaderSize;
  return size != 0 ? size : static_cast<ULONG>(sizeof(KSSTREAM_HEADER));
}

NTSTATUS PinImpl::CheckConnection() {
  const KSPIN_DESCRIPTOR& pin = descriptor()->PinDescriptor;
  const KSPIN_CONNECT connect{ks()->ConnectionInterface, ks()->ConnectionMedium, ks()->Id, nullptr,
                              ks()->ConnectionPriority};
  bool interface_ok = false;
  // With no interfaces listed, only the standard streaming interface is accepted; otherwise any
  // listed one is. Mediums follow the same rule below.
  if (pin.InterfacesCount == 0) {
    interface_ok = connect.Interface.Set == KSINTERFACESETID_Standard &&
                   connect.Interface.Id == KSINTERFACE_STANDARD_STREAMING;
  }
  for (ULONG i = 0; i < pin.InterfacesCount && !interface_ok; ++i) {
    interface_ok = IdentifierMatches(pin.Interfaces[i], connect.Interface);
  }
  bool medium_ok = false;
  if (pin.MediumsCount == 0) {
    medium_ok = connect.Medium.Set == KSMEDIUMSETID_Standard && connect.Medium.Id == KSMEDIUM_TYPE_ANYINSTANCE;
  }
  for (ULONG i = 0; i < pin.MediumsCount && !medium_ok; ++i) {
    medium_ok = IdentifierMatches(pin.Mediums[i], connect.Medium);
  }
  return interface_ok && medium_ok ? STATUS_SUCCESS : STATUS_NO_MATCH;
}

NTSTATUS PinImpl::MatchFormat(PKSDATAFORMAT old_format) {
  const KSPIN_DESCRIPTOR& pin = descriptor()->PinDescriptor;
  const KSPIN_DISPATCH* dispatch = descriptor()->Dispatch;
  const PKSDATARANGE* ranges = KsLoadDataRanges(pin);
  // Ranges are tried in order. The first one the format fits is offered to SetDataFormat;
  // STATUS_NO_MATCH moves on, any other status is final. Example: if the format fits ranges A and
  // B, and SetDataFormat rejects A with STATUS_NO_MATCH but accepts B, the result is success.
  for (ULONG i = 0; i < pin.DataRangesCount; ++i) {
    const KSDATARANGE* range = ranges[i];
    if (!FormatMatchesRange(*ks()->ConnectionFormat, *range)) continue;
    if (dispatch == nullptr || dispatch->SetDataFormat == nullptr) return STATUS_SUCCESS;
    NTSTATUS status = dispatch->SetDataFormat(ks(), old_format, nullptr, range, nullptr);
    if (status != STATUS_NO_MATCH) return status;
  }
  return STATUS_NO_MATCH;
}

NTSTATUS PinImpl::Create() {
  const KSPIN_DISPATCH* dispatch = descriptor()->Dispatch;
  NTSTATUS status = STATUS_SUCCESS;
  if (dispatch != nullptr && dispatch->Create != nullptr) {
    RequestIrp irp(file_.DeviceObject, &file_, IRP_MJ_CREATE);
    status = dispatch->Create(ks(), irp.get());
  }
  if (!NT_SUCCESS(status)) return status;
  // Only pins processed at passive level need the device's worker thread. If that thread cannot
  // start, Close undoes the Create that already succeeded.
  if ((descriptor()->Flags & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) == 0) {
    status = filter_->device()->worker().Start();
    if (!NT_SUCCESS(status)) {
      if (dispatch != nullptr && dispatch->Close != nullptr) {
        RequestIrp irp(file_.DeviceObject, &file_, IRP_MJ_CLOSE);
        dispatch->Close(ks(), irp.get());
      }
      return status;
    }
  }
  // Destroy calls Close only when this is set.
  created_ = true;
  return STATUS_SUCCESS;
}

void PinImpl::DiscardUncreated() {
  // Saved first because the member is gone once the pin is deleted; the release drops the
  // constructor's filter reference.
  FilterImpl* filter = filter_;
  delete this;
  filter->Release();
}

void PinImpl::Reference() { references_.fetch_add(1); }

bool PinImpl::TryReference() {
  long count = references_.load();
  // Once the count has reached zero the pin is being destroyed and cannot be revived. A failed
  // compare_exchange_weak reloads count and retries.
  while (count > 0) {
    if (references_.compare_exchange_weak(count, count + 1)) return true;
  }
  return false;
}

void PinImpl::Release() {
  if (references_.fetch_sub(1) == 1) Destroy();
}

void PinImpl::Destroy() {
  FilterImpl* filter = filter_;
  // Teardown runs under the filter's control mutex. Queued requests are cancelled and the pin is
  // forced to STOP. closing_ then blocks new submissions and Process runs, a running Process is
  // awaited, and DPCs and the worker are drained before Close and deletion.
  filter->AcquireControl();
  // As a handle close does: cancel what is queued, then stop.
  queue_.Cancel(nullptr);
  SetState(KSSTATE_STOP, true);
  {
    SpinGuard guard(queue_.lock());
    closing_ = true;
  }
  WaitProcessingIdle();
  // A DPC still queued is removed. If one was ever queued it may be running, so queued DPCs are
  // flushed before the pin is freed.
  if (KeRemoveQueueDpc(&dpc_) || dpc_used_) KeFlushQueuedDpcs();
  if ((descriptor()->Flags & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) == 0) filter->device()->worker().Forget(this);
  const KSPIN_DISPATCH* dispatch = descriptor()->Dispatch;
  if (created_ && dispatch != nullptr && dispatch->Close != nullptr) {
    RequestIrp irp(file_.DeviceObject, &file_, IRP_MJ_CLOSE);
    dispatch->Close(ks(), irp.get());
  }
  queue_.ReleaseAllClones();
  filter->RemovePin(this);
  filter->ReleaseControl();
  if (clock_ != nullptr) clock_->Release();
  delete this;
  // The filter is released last, through the saved pointer, after the pin is gone.
  filter->Release();
}

void PinImpl::SetProcessingStateLocked(KSSTATE state) { processing_state_ = state; }

NTSTATUS PinImpl::SetState(KSSTATE target, bool force) {
  if (target < KSSTATE_STOP || target > KSSTATE_RUN) return STATUS_INVALID_PARAMETER;
  const KSPIN_DISPATCH* dispatch = descriptor()->Dispatch;
  // Moves one state at a time: STOP to RUN passes through ACQUIRE and PAUSE, calling
  // SetDeviceState(to, from) at each step.
  while (ks()->DeviceState != target) {
    KSSTATE from = ks()->DeviceState;
    KSSTATE to = static_cast<KSSTATE>(from < target ? from + 1 : from - 1);
    bool down = to < from;
    // On the way down, the processing state drops first and any running Process is awaited before
    // the minidriver is told. On the way up, the processing state rises only after the minidriver
    // accepts.
    if (down) {
      // No Process call starts once the pin begins to leave a state, and none runs while it does.
      {
        SpinGuard guard(queue_.lock());
        SetProcessingStateLocked(to);
      }
      WaitProcessingIdle();
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (dispatch != nullptr && dispatch->SetDeviceState != nullptr) status = dispatch->SetDeviceState(ks(), to, from);
    // A refused step ends the walk in the last accepted state, with the processing state put back.
    // force ignores the refusal and moves on, as Destroy and ShutDown need.
    if (!NT_SUCCESS(status) && !force) {
      if (down) {
        SpinGuard guard(queue_.lock());
        SetProcessingStateLocked(from);
      }
      RequestProcessing(false);
      return status;
    }
    ks()->DeviceState = to;
    ks()->ClientState = to;
    if (!down) {
      SpinGuard guard(queue_.lock());
      SetProcessingStateLocked(to);
    }
    // Reaching STOP drops the frames that were never processed.
    if (to == KSSTATE_STOP) queue_.FlushUnprocessed();
  }
  RequestProcessing(false);
  return STATUS_SUCCESS;
}

NTSTATUS PinImpl::ChangeFormat(const std::uint8_t* format, ULONG length) {
  if ((descriptor()->Flags & KSPIN_FLAG_FIXED_FORMAT) != 0) return STATUS_INVALID_DEVICE_REQUEST;
  KSDATAFORMAT header;
  // FormatSize must cover at least the KSDATAFORMAT header and no more than the bytes given; only
  // FormatSize bytes are kept.
  if (length < sizeof header) return STATUS_INVALID_BUFFER_SIZE;
  std::memcpy(&header, format, sizeof header);
  if (header.FormatSize < sizeof header || header.FormatSize > length) return STATUS_INVALID_BUFFER_SIZE;
  // The old bytes stay alive in previous so SetDataFormat can read the old format, and they are
  // restored if matching fails.
  door::Bytes previous = std::move(format_);
  format_.assign(format, format + header.FormatSize);
  ks()->ConnectionFormat = reinterpret_cast<PKSDATAFORMAT>(format_.data());
  NTSTATUS status = MatchFormat(reinterpret_cast<PKSDATAFORMAT>(previous.data()));
  if (!NT_SUCCESS(status)) {
    format_ = std::move(previous);
    ks()->ConnectionFormat = reinterpret_cast<PKSDATAFORMAT>(format_.data());
  }
  return status;
}

// The pin keeps the given clock and releases the old one outside the spin lock. Destroy releases
// whichever clock is held last.
NTSTATUS PinImpl::SetMasterClock(ClockImpl* clock) {
  ClockImpl* previous;
  {
    SpinGuard guard(queue_.lock());
    previous = clock_;
    clock_ = clock;
  }
  if (previous != nullptr) previous->Release();
  return STATUS_SUCCESS;
}

NTSTATUS PinImpl::GetReferenceClock(PIKSREFERENCECLOCK* clock) {
  SpinGuard guard(queue_.lock());
  if (clock_ == nullptr) {
    *clock = nullptr;
    return STATUS_UNSUCCESSFUL;
  }
  clock_->AddRef();
  *clock = clock_;
  return STATUS_SUCCESS;
}

void PinImpl::ShutDown() {
  filter_->AcquireControl();
  queue_.Cancel(nullptr);
  SetState(KSSTATE_STOP, true);
  filter_->ReleaseControl();
}

NTSTATUS PinImpl::SubmitStream(std::unique_ptr<StreamRequest> request, bool read) {
  KSPIN_DATAFLOW flow = descriptor()->PinDescriptor.DataFlow;
  if (flow != (read ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN)) return STATUS_INVALID_DEVICE_REQUEST;
  {
    SpinGuard guard(queue_.lock());
    // Reads need an output pin and writes need an input pin. Requests are refused once the pin is
    // closing or while the processing state is STOP; accepted ones complete later.
    if (closing_ || processing_state_ == KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
    queue_.AppendLocked(std::move(request));
  }
  RequestProcessing(false);
  return STATUS_PENDING;
}

bool PinImpl::ProcessingAllowedLocked() {
  // Process may run from PAUSE upward, or only in RUN with PROCESS_IN_RUN_STATE_ONLY. It also
  // needs a frame at the leading edge unless FRAMES_NOT_REQUIRED_FOR_PROCESSING is set.
  if (closing_ || processing_state_ < KSSTATE_PAUSE) return false;
  ULONG flags = descriptor()->Flags;
  if ((flags & KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY) != 0 && processing_state_ != KSSTATE_RUN) return false;
  return queue_.LeadingEdgeHasFrameLocked() || (flags & KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING) != 0;
}

void PinImpl::RequestProcessing(bool asynchronous) {
  bool dispatch_level = (descriptor()->Flags & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) != 0;
  KIRQL irql = KeGetCurrentIrql();
  // Dispatch-level pins may run inline at up to DISPATCH_LEVEL, passive ones only below it. An
  // asynchronous request is always scheduled.
  bool may_run_here = !asynchronous && (dispatch_level ? irql <= DISPATCH_LEVEL : irql < DISPATCH_LEVEL);
  {
    SpinGuard guard(queue_.lock());
    if (!ProcessingAllowedLocked()) return;
    // A running loop is told to make one more pass instead of a second runner starting.
    if (running_) {
      again_ = true;
      return;
    }
    if (!may_run_here) {
      // scheduled_ keeps one DPC or worker entry outstanding, and the lock is dropped before
      // scheduling.
      if (!scheduled_) {
        scheduled_ = true;
        guard.Unlock();
        Schedule();
      }
      return;
    }
    running_ = true;
    queue_.SetProcessingLocked(true);
    // Reset while still under the lock, so WaitProcessingIdle never sees running_ set with the
    // event signaled.
    KeResetEvent(&idle_);
  }
  RunProcessLoop();
  queue_.Settle();
}

void PinImpl::RunProcessLoop() {
  const KSPIN_DISPATCH* dispatch = descriptor()->Dispatch;
  bool dispatch_level = (descriptor()->Flags & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) != 0;
  for (;;) {
    std::uint64_t progress_before;
    {
      SpinGuard guard(queue_.lock());
      again_ = false;
      // again_ is cleared before each call so only requests made during that call count; the
      // progress counter shows whether Process moved frames.
      progress_before = queue_.progressLocked();
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (dispatch != nullptr && dispatch->Process != nullptr) {
      // Dispatch-level pins always run Process at DISPATCH_LEVEL, raised here when the caller is
      // lower.
      bool raise = dispatch_level && KeGetCurrentIrql() < DISPATCH_LEVEL;
      KIRQL old = PASSIVE_LEVEL;
      if (raise) KeRaiseIrql(DISPATCH_LEVEL, &old);
      status = dispatch->Process(ks());
      if (raise) KeLowerIrql(old);
    }
    SpinGuard guard(queue_.lock());
    // Called again while frames remain after a success that made progress, or when asked meanwhile.
    bool more = again_ || (status == STATUS_SUCCESS && queue_.progressLocked() != progress_before);
    if (!more || !ProcessingAllowedLocked()) {
      running_ = false;
      queue_.SetProcessingLocked(false);
      KeSetEvent(&idle_, 0, FALSE);
      return;
    }
  }
}

void PinImpl::WaitProcessingIdle() {
  bool running;
  {
    SpinGuard guard(queue_.lock());
    running = running_;
  }
  // Waits outside the lock. idle_ is a notification event, so it stays set once the loop ends.
  if (running) KeWaitForSingleObject(&idle_, Executive, KernelMode, FALSE, nullptr);
}

void PinImpl::Schedule() {
  if ((descriptor()->Flags & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) != 0) {
    // Tells Destroy that this DPC may have been queued and must be flushed.
    dpc_used_ = true;
    KeInsertQueueDpc(&dpc_, nullptr, nullptr);
  } else {
    filter_->device()->worker().Queue(this);
  }
}

void PinImpl::DpcRoutine(PKDPC, PVOID context, PVOID, PVOID) {
  static_cast<PinImpl*>(context)->RunScheduledProcessing();
}

void PinImpl::RunScheduledProcessing() {
  {
    SpinGuard guard(queue_.lock());
    // Cleared before running, so a request arriving during this run can schedule another.
    scheduled_ = false;
  }
  RequestProcessing(false);
}

}  // namespace ksim::ks
