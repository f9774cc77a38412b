/*
 * Implements a test kernel-streaming minidriver whose device, filter and pin callbacks log or
 * count their calls in the process-wide State and change their behavior according to
 * State::config. DriverEntry hands kDeviceDescriptor to KsInitializeDriver, and DeviceStart
 * creates the filter factory from kFilterDescriptor, whose pin descriptors, volume node and
 * property tables point back at the handlers here. On the capture pin, PinProcess clones the
 * leading frame under the pin's spin lock and tags each clone with a sequence number. With
 * auto_complete on, it wakes a completion thread that fills and deletes the oldest clone under the
 * same lock. Reset must run between tests to restore the defaults and clear the counters and
 * recorded pointers.
 */
#include "tests/platform/ks/test_minidriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/kernel/object_manager.h"
#include "platform/kernel/process/process_context.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wdm.h"

namespace testdriver {

// Takes the entry by value and moves it in, so callers on any thread append under the one mutex in
// call order.
void Log::Add(std::string entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(entry));
}
// Returns a copy taken under the lock, so a test can read it while completion threads keep adding
// entries.
std::vector<std::string> Log::Entries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}
// Matches whole strings only, so "state" does not match "state 0 -> 3".
bool Log::Contains(const std::string& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
}
void Log::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

// A function-local static built on first call, so the driver callbacks and the test share one
// instance.
State& state() {
  static State instance;
  return instance;
}

// Restores every field to its default so one test's configuration and counters don't carry into
// the next. The pin and device pointers are only forgotten; the objects they named are left alone.
void Reset() {
  State& s = state();
  s.config = Config{};
  s.log.Clear();
  s.process_calls = 0;
  s.bad_clone_contexts = 0;
  s.last_filled = nullptr;
  s.process_at_wrong_level = 0;
  s.last_process_id = 0;
  s.config_dword = 0;
  s.capture_pin = nullptr;
  s.passive_pin = nullptr;
  s.device = nullptr;
}

namespace {

// Pool tags for the three context allocations; each free passes the same tag that its allocation
// used.
constexpr ULONG kDeviceTag = POOL_TAG("TMdv");
constexpr ULONG kFilterTag = POOL_TAG("TMfl");
constexpr ULONG kPinTag = POOL_TAG("TMpn");

// Per-filter state allocated in FilterCreate. value is read and written by the kValue property,
// and a value of 1 makes the passive pin hold back; volume backs the node's volume property.
struct FilterContext {
  ULONG value;
  ULONG volume;
};

// Per-pin state, allocated zeroed in PinCreate. lock serializes PinProcess against FillOldest on
// the clone list, ready counts queued clones for the completion thread, stop and thread drive its
// shutdown, and sequence numbers clones in queue order.
struct PinContext {
  KSPIN_LOCK lock;
  KSEMAPHORE ready;
  bool stop;
  PVOID thread;
  ULONGLONG sequence;
};

struct CloneContext {  // what the driver keeps in each clone's 54-byte context
  ULONGLONG sequence;
};
// Keeps the sequence within the kCloneContextSize bytes that PinProcess asks KsStreamPointerClone
// to attach.
static_assert(sizeof(CloneContext) <= kCloneContextSize);

// Formats a status as eight zero-padded uppercase hex digits for log entries.
std::string Hex(NTSTATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(status));
  return text;
}

// Device dispatch.
NTSTATUS DeviceAdd(PKSDEVICE device) {
  // Logs before checking add_status, so a failing add still shows up in the log. On success the
  // 64-byte context belongs to the device until DeviceRemove frees it.
  state().log.Add("add");
  if (!NT_SUCCESS(state().config.add_status)) return state().config.add_status;
  void* context = ExAllocatePoolWithTag(NonPagedPool, 64, kDeviceTag);
  if (context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  device->Context = context;
  state().device = device;
  return STATUS_SUCCESS;
}

extern const KSFILTER_DESCRIPTOR kFilterDescriptor;

NTSTATUS DeviceStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST untranslated) {
  // True only when both lists are present, are distinct and have the same partial-resource count
  // in their first full descriptor. Any other case logs a different entry instead of failing.
  bool lists = translated != nullptr && untranslated != nullptr && translated != untranslated &&
               translated->List[0].PartialResourceList.Count == untranslated->List[0].PartialResourceList.Count;
  state().log.Add(lists ? "start" : "start without both resource lists");
  ULONG dword = 0;
  // config_dword is updated only when all 4 bytes come back; a short read leaves the earlier
  // value.
  if (KsDeviceGetBusData(device, PCI_WHICHSPACE_CONFIG, &dword, 0, sizeof dword) == sizeof dword) {
    state().config_dword = dword;
  }
  KsDeviceRegisterAdapterObject(device, nullptr, 0xFFFFFFF8, 16);
  // start_status is checked after the log, the bus read and the adapter registration, so all three
  // happen even on a failing start.
  if (!NT_SUCCESS(state().config.start_status)) return state().config.start_status;
  NTSTATUS status = KsCreateFilterFactory(device->FunctionalDeviceObject, &kFilterDescriptor, nullptr, nullptr, 0,
                                          nullptr, nullptr, nullptr);
  if (!NT_SUCCESS(status)) return status;
  // The second factory uses the same descriptor and reference. Its status is only logged, never
  // returned, so start goes on either way.
  if (state().config.duplicate_factory) {
    NTSTATUS again = KsCreateFilterFactory(device->FunctionalDeviceObject, &kFilterDescriptor, nullptr, nullptr, 0,
                                           nullptr, nullptr, nullptr);
    state().log.Add("duplicate factory " + Hex(again));
  }
  // Registers two crossbar pins without KS pins: the first with direction FALSE and a null medium
  // GUID, the second with TRUE and kMedium, both with medium id 7.
  static BOOL directions[2] = {FALSE, TRUE};
  static KSPIN_MEDIUM mediums[2] = {{GUID_NULL, 7, 0}, {kMedium, 7, 0}};
  return KsRegisterFilterWithNoKSPins(device->PhysicalDeviceObject, &KSCATEGORY_CROSSBAR, 2, directions, mediums,
                                      nullptr);
}

void DeviceStop(PKSDEVICE, PIRP) { state().log.Add("stop"); }

void DeviceRemove(PKSDEVICE device, PIRP) {
  state().log.Add("remove");
  // The guard covers a device that never stored a context, and clearing the field keeps a repeated
  // remove from freeing it twice.
  if (device->Context != nullptr) ExFreePoolWithTag(device->Context, kDeviceTag);
  device->Context = nullptr;
  state().device = nullptr;
}

NTSTATUS DeviceQueryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES capabilities) {
  state().log.Add("capabilities");
  // Only D1Latency is written; the rest of the structure keeps what the caller passed.
  capabilities->D1Latency = 42;
  return STATUS_SUCCESS;
}

void DeviceSetPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from) {
  // DEVICE_POWER_STATE numbers D0 as 1, so subtracting 1 gives the D index: a move from
  // PowerDeviceD0 to PowerDeviceD3 logs "power D0 -> D3".
  state().log.Add("power D" + std::to_string(from - 1) + " -> D" + std::to_string(to - 1));
}

void DeviceSurpriseRemoval(PKSDEVICE, PIRP) { state().log.Add("surprise removal"); }

// Slots follow KSDEVICE_DISPATCH order, and each nullptr leaves that callback unset. Only add,
// start, stop, remove, capabilities, surprise removal and power reach this driver.
const KSDEVICE_DISPATCH kDeviceDispatch = {DeviceAdd,
                                           DeviceStart,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           DeviceStop,
                                           nullptr,
                                           nullptr,
                                           DeviceRemove,
                                           DeviceQueryCapabilities,
                                           DeviceSurpriseRemoval,
                                           nullptr,
                                           DeviceSetPower,
                                           nullptr};
const KSDEVICE_DESCRIPTOR kDeviceDescriptor = {&kDeviceDispatch, 0, nullptr};

// Filter dispatch.
NTSTATUS FilterCreate(PKSFILTER filter, PIRP irp) {
  // Checks that the IRP maps back to this same filter; otherwise it logs a distinct entry rather
  // than failing.
  state().log.Add(KsGetFilterFromIrp(irp) == filter ? "filter create" : "filter create with a foreign IRP");
  // Recorded before the status check, so a test can see the creating process even when creation
  // fails.
  state().last_process_id = ksim::CurrentProcessId();
  if (!NT_SUCCESS(state().config.filter_create_status)) return state().config.filter_create_status;
  auto* context = static_cast<FilterContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(FilterContext), kFilterTag));
  if (context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // value starts at 7 and volume at 100; GetVolume adds the channel number to volume.
  context->value = 7;
  context->volume = 100;
  filter->Context = context;
  return STATUS_SUCCESS;
}

NTSTATUS FilterClose(PKSFILTER filter, PIRP) {
  state().log.Add("filter close");
  // Frees the context FilterCreate allocated and clears the pointer so no later handler reads
  // freed memory.
  ExFreePoolWithTag(filter->Context, kFilterTag);
  filter->Context = nullptr;
  return STATUS_SUCCESS;
}

const KSFILTER_DISPATCH kFilterDispatch = {FilterCreate, FilterClose, nullptr, nullptr};

// Filling buffers, as a completion thread does.
void FillFrame(PKSPIN pin, PKSSTREAM_POINTER clone, ULONG bytes) {
  // The caller holds the pin's spin lock. At most `bytes` bytes go into the clone's buffer: with
  // 100 bytes and a 4608-byte frame, used is 100, and with 0 (the stop drain) nothing is written
  // and DataUsed becomes 0.
  PKSSTREAM_HEADER header = clone->StreamHeader;
  ULONG used = std::min(bytes, clone->OffsetOut.Count);
  auto* context = static_cast<CloneContext*>(clone->Context);
  // The fill byte is 0x40 plus the clone's sequence modulo 64, so sequence 65 fills with 0x41 and
  // a test can tell frames apart.
  if (used != 0) std::memset(clone->OffsetOut.Data, static_cast<int>(0x40 + context->sequence % 64), used);
  state().last_filled = clone->OffsetOut.Data;
  header->DataUsed = used;
  PIKSREFERENCECLOCK clock = nullptr;
  // With a reference clock the timestamp is the clock's current time. Without one it is derived
  // from the sequence at the 333333 interval that VideoRange advertises, so sequence 3 gets
  // 999999.
  if (NT_SUCCESS(KsPinGetReferenceClockInterface(pin, &clock))) {
    header->PresentationTime.Time = clock->GetTime();
    clock->Release();
  } else {
    header->PresentationTime.Time = static_cast<LONGLONG>(context->sequence) * 333333;
  }
  header->PresentationTime.Numerator = header->PresentationTime.Denominator = 1;
  header->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
  // KS_FRAME_INFO sits right after the KSSTREAM_HEADER. It is written only when the header is at
  // least kCaptureHeaderSize, which PinCreate requests as the pin's StreamHeaderSize.
  if (header->Size >= kCaptureHeaderSize) {
    auto* info = reinterpret_cast<KS_FRAME_INFO*>(header + 1);
    info->ExtendedHeaderSize = sizeof(KS_FRAME_INFO);
    info->PictureNumber = static_cast<LONGLONG>(context->sequence);
  }
}

bool FillOldest(PKSPIN pin, ULONG bytes) {
  // Takes the same spin lock PinProcess holds while cloning, so the first clone can't change while
  // it is filled and deleted. Returns whether a clone was found, which lets PinSetDeviceState loop
  // until none remain.
  auto* context = static_cast<PinContext*>(pin->Context);
  KIRQL old;
  KeAcquireSpinLock(&context->lock, &old);
  PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin);
  if (clone != nullptr) {
    FillFrame(pin, clone, bytes);
    KsStreamPointerDelete(clone);
  }
  KeReleaseSpinLock(&context->lock, old);
  return clone != nullptr;
}

void CompletionThread(PVOID parameter) {
  auto pin = static_cast<PKSPIN>(parameter);
  auto* context = static_cast<PinContext*>(pin->Context);
  for (;;) {
    // Each semaphore count stands for one queued clone; a wake with stop set exits without
    // filling.
    KeWaitForSingleObject(&context->ready, Executive, KernelMode, FALSE, nullptr);
    if (context->stop) break;
    FillOldest(pin, state().config.fill_bytes);
    // Requests another Process call after each fill.
    KsPinAttemptProcessing(pin, TRUE);
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}

void StartCompletionThread(PKSPIN pin) {
  auto* context = static_cast<PinContext*>(pin->Context);
  // Resets stop and the semaphore count to 0 before the thread exists, so releases left over from
  // an earlier run don't wake it.
  context->stop = false;
  KeInitializeSemaphore(&context->ready, 0, 0x7FFFFFFF);
  HANDLE handle;
  // On failure context->thread stays null, which makes StopCompletionThread return at once.
  // Buffers then complete only through CompleteOldest or the stop drain.
  if (!NT_SUCCESS(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, CompletionThread, pin))) {
    return;
  }
  // The object reference keeps the thread waitable after its handle is closed;
  // StopCompletionThread drops it.
  ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &context->thread, nullptr);
  ZwClose(handle);
}

void StopCompletionThread(PKSPIN pin) {
  auto* context = static_cast<PinContext*>(pin->Context);
  // Nothing to do when no thread was started, as with auto_complete off.
  if (context->thread == nullptr) return;
  // stop is set before the release, so the woken thread sees it and leaves instead of filling. The
  // wait then blocks until the thread has terminated, and only after that is the reference
  // dropped.
  context->stop = true;
  KeReleaseSemaphore(&context->ready, 0, 1, FALSE);
  KeWaitForSingleObject(context->thread, Executive, KernelMode, FALSE, nullptr);
  ObDereferenceObject(context->thread);
  context->thread = nullptr;
}

// Capture pin dispatch.
NTSTATUS PinCreate(PKSPIN pin, PIRP irp) {
  // Requires the IRP to name both this pin and its parent filter; otherwise it logs the foreign
  // variant.
  state().log.Add(KsGetPinFromIrp(irp) == pin && KsGetFilterFromIrp(irp) == KsPinGetParentFilter(pin)
                      ? "pin create"
                      : "pin create with a foreign IRP");
  auto* context = static_cast<PinContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(PinContext), kPinTag));
  if (context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // Zeroing gives a null thread, stop false and sequence 0; the lock and the semaphore are then
  // initialized explicitly.
  std::memset(context, 0, sizeof *context);
  KeInitializeSpinLock(&context->lock);
  KeInitializeSemaphore(&context->ready, 0, 0x7FFFFFFF);
  pin->Context = context;
  // Requests room for a KS_VIDEO_STREAM_HEADER per frame so FillFrame can add frame info.
  pin->StreamHeaderSize = kCaptureHeaderSize;
  // Both pin types share this handler, and the last pin created for each id is recorded for the
  // test.
  if (pin->Id == kCapturePin) state().capture_pin = pin;
  if (pin->Id == kPassivePin) state().passive_pin = pin;
  return STATUS_SUCCESS;
}

NTSTATUS PinClose(PKSPIN pin, PIRP) {
  state().log.Add("pin close");
  // Clears a recorded pointer only when it names this pin, so closing another instance leaves it
  // in place.
  if (state().capture_pin == pin) state().capture_pin = nullptr;
  if (state().passive_pin == pin) state().passive_pin = nullptr;
  ExFreePoolWithTag(pin->Context, kPinTag);
  pin->Context = nullptr;
  return STATUS_SUCCESS;
}

NTSTATUS PinProcess(PKSPIN pin) {
  // The capture descriptor sets KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING, so this runs at
  // DISPATCH_LEVEL. A call at any other level is counted, and the lock is taken with the DPC-level
  // variants.
  ++state().process_calls;
  if (KeGetCurrentIrql() != DISPATCH_LEVEL) ++state().process_at_wrong_level;
  auto* context = static_cast<PinContext*>(pin->Context);
  KeAcquireSpinLockAtDpcLevel(&context->lock);
  PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
  // No leading edge means no buffer is queued, and the lock is released on every early exit.
  if (leading == nullptr) {
    KeReleaseSpinLockFromDpcLevel(&context->lock);
    return STATUS_UNSUCCESSFUL;
  }
  PKSSTREAM_POINTER clone = nullptr;
  // Each call clones the leading frame once with kCloneContextSize bytes of context, so one
  // Process call queues one buffer.
  NTSTATUS status = KsStreamPointerClone(leading, nullptr, kCloneContextSize, &clone);
  if (!NT_SUCCESS(status)) {
    KsStreamPointerUnlock(leading, FALSE);
    KeReleaseSpinLockFromDpcLevel(&context->lock);
    return status;
  }
  const auto* bytes = static_cast<const UCHAR*>(clone->Context);
  // The clone context the class driver provides must be present and all zero; anything else is
  // counted rather than failing.
  if (bytes == nullptr || std::any_of(bytes, bytes + kCloneContextSize, [](UCHAR b) { return b != 0; })) {
    ++state().bad_clone_contexts;
  }
  // Clones are numbered 0, 1, 2 and so on in queue order; FillFrame uses the number for the fill
  // byte and the timestamp.
  static_cast<CloneContext*>(clone->Context)->sequence = context->sequence++;
  KsStreamPointerUnlock(leading, FALSE);
  // Advancing moves the leading edge past the cloned frame, and the clone keeps that frame until
  // it is deleted.
  status = KsStreamPointerAdvance(leading);
  KeReleaseSpinLockFromDpcLevel(&context->lock);
  if (!NT_SUCCESS(status)) return status;
  // One release per queued clone, so the completion thread fills as many clones as were queued.
  if (state().config.auto_complete) KeReleaseSemaphore(&context->ready, 0, 1, FALSE);
  // Tests set process_status_after_queue to see how the class driver handles a non-success return
  // after a buffer was queued.
  return state().config.process_status_after_queue;
}

NTSTATUS PinSetDataFormat(PKSPIN pin, PKSDATAFORMAT old_format, PKSMULTIPLE_ITEM, const KSDATARANGE* range,
                          const KSATTRIBUTE_LIST*) {
  // Format changes are accepted only in the stop state.
  if (pin->DeviceState != KSSTATE_STOP) {
    state().log.Add("format change while running");
    return STATUS_INVALID_DEVICE_STATE;
  }
  const auto* format = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(pin->ConnectionFormat);
  const auto* video = reinterpret_cast<const KS_DATARANGE_VIDEO*>(range);
  // The size check runs first, so the video header is read only when the new format is large
  // enough. Width and height must match the range the class driver picked.
  if (pin->ConnectionFormat->FormatSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) ||
      format->VideoInfoHeader.bmiHeader.biWidth != video->VideoInfoHeader.bmiHeader.biWidth ||
      format->VideoInfoHeader.bmiHeader.biHeight != video->VideoInfoHeader.bmiHeader.biHeight) {
    return STATUS_NO_MATCH;
  }
  // old_format is null for the first format set, giving "format 64" for a 64x48 connection and
  // "format change 32" for a later switch to 32x24.
  state().log.Add(std::string(old_format == nullptr ? "format " : "format change ") +
                  std::to_string(format->VideoInfoHeader.bmiHeader.biWidth));
  return STATUS_SUCCESS;
}

NTSTATUS PinSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from) {
  // Logs the numeric KSSTATE values, so pause to run reads "state 2 -> 3".
  state().log.Add("state " + std::to_string(from) + " -> " + std::to_string(to));
  // Only the pause to run step can be made to fail, and that failure returns before any thread
  // starts.
  if (from == KSSTATE_PAUSE && to == KSSTATE_RUN && !NT_SUCCESS(state().config.set_state_status)) {
    return state().config.set_state_status;
  }
  // The passive pin shares this handler but has no completion thread.
  if (pin->Id != kCapturePin) return STATUS_SUCCESS;
  if (to == KSSTATE_RUN && state().config.auto_complete) StartCompletionThread(pin);
  // On stop the thread is ended first, then every clone still held is deleted with DataUsed 0, so
  // no buffer stays with the driver after stop.
  if (to == KSSTATE_STOP) {
    StopCompletionThread(pin);
    while (FillOldest(pin, 0)) {
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS Intersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE caller, PKSDATARANGE own, ULONG size, PVOID data,
                   PULONG data_size) {
  // Only VIDEOINFO ranges at least as large as a KS_DATARANGE_VIDEO are read further.
  if (!(caller->Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO) || caller->FormatSize < sizeof(KS_DATARANGE_VIDEO)) {
    return STATUS_NO_MATCH;
  }
  const auto* wanted = reinterpret_cast<const KS_DATARANGE_VIDEO*>(caller);
  const auto* offered = reinterpret_cast<const KS_DATARANGE_VIDEO*>(own);
  // The caller's width and height must equal this range's, so a 32x24 request matches only
  // g_range_small.
  if (wanted->VideoInfoHeader.bmiHeader.biWidth != offered->VideoInfoHeader.bmiHeader.biWidth ||
      wanted->VideoInfoHeader.bmiHeader.biHeight != offered->VideoInfoHeader.bmiHeader.biHeight) {
    return STATUS_NO_MATCH;
  }
  *data_size = sizeof(KS_DATAFORMAT_VIDEOINFOHEADER);
  // data_size is set before these checks, so a zero-sized query learns the required size with
  // STATUS_BUFFER_OVERFLOW and a short buffer gets STATUS_BUFFER_TOO_SMALL.
  if (size == 0) return STATUS_BUFFER_OVERFLOW;
  if (size < *data_size) return STATUS_BUFFER_TOO_SMALL;
  // The format returned is built from the driver's own range dimensions.
  KS_DATAFORMAT_VIDEOINFOHEADER format =
      VideoFormat(offered->VideoInfoHeader.bmiHeader.biWidth, offered->VideoInfoHeader.bmiHeader.biHeight);
  std::memcpy(data, &format, sizeof format);
  return STATUS_SUCCESS;
}

// Positional KSPIN_DISPATCH: create, close, process, no reset, set data format and set device
// state, with the rest unset.
const KSPIN_DISPATCH kCaptureDispatch = {PinCreate,        PinClose,          PinProcess, nullptr, PinSetDataFormat,
                                         PinSetDeviceState, nullptr, nullptr, nullptr,    nullptr};

// The passive-level pin fills each buffer in its Process call; with a value of 1 in its filter's
// test value it holds back (answers STATUS_PENDING) instead.
NTSTATUS PassiveProcess(PKSPIN pin) {
  // The passive descriptor has no dispatch-level flag, so this is expected at PASSIVE_LEVEL; calls
  // at other levels are counted.
  ++state().process_calls;
  if (KeGetCurrentIrql() != PASSIVE_LEVEL) ++state().process_at_wrong_level;
  auto* filter = static_cast<FilterContext*>(KsPinGetParentFilter(pin)->Context);
  // Returning pending leaves the queue untouched; the filter's value is set through the kValue
  // property.
  if (filter->value == 1) return STATUS_PENDING;
  PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
  if (leading == nullptr) return STATUS_UNSUCCESSFUL;
  // The leading frame is filled in place without a clone: with fill_bytes 100 it gets 100 bytes of
  // 0x5A, and advancing then moves past it.
  leading->StreamHeader->DataUsed = std::min(state().config.fill_bytes, leading->OffsetOut.Count);
  std::memset(leading->OffsetOut.Data, 0x5A, leading->StreamHeader->DataUsed);
  return KsStreamPointerAdvance(leading);
}

const KSPIN_DISPATCH kPassiveDispatch = {PinCreate,        PinClose, PassiveProcess, nullptr, nullptr,
                                         PinSetDeviceState, nullptr,  nullptr,        nullptr, nullptr};

// Property handlers.
FilterContext* FilterContextOf(PIRP irp) { return static_cast<FilterContext*>(KsGetFilterFromIrp(irp)->Context); }

// FilterContextOf finds the filter through the IRP, so each filter instance answers from its own
// context.
NTSTATUS GetValue(PIRP irp, PKSPROPERTY, PULONG value) {
  *value = FilterContextOf(irp)->value;
  irp->IoStatus.Information = sizeof *value;
  return STATUS_SUCCESS;
}

NTSTATUS SetValue(PIRP irp, PKSPROPERTY, PULONG value) {
  // The upper bound matches the 0..255 range in kValueRange; the value is unsigned, so no lower
  // check is needed.
  if (*value > 255) return STATUS_INVALID_PARAMETER;
  FilterContextOf(irp)->value = *value;
  return STATUS_SUCCESS;
}

NTSTATUS GetEchoSelector(PIRP irp, PKSPROPERTY, PULONG value) {
  *value *= 2;  // the selector arrives in the value buffer of the get
  irp->IoStatus.Information = sizeof *value;
  return STATUS_SUCCESS;
}

NTSTATUS GetShortAnswer(PIRP irp, PKSPROPERTY, PUCHAR value) {
  std::memset(value, 0xAB, 8);
  irp->IoStatus.Information = 2;
  return STATUS_SUCCESS;
}

// KSPROPERTY is 24 bytes, so word 3 after it covers bytes 36 to 39.
NTSTATUS GetLongRequest(PIRP irp, PKSPROPERTY property, PULONG value) {
  *value = reinterpret_cast<const ULONG*>(property + 1)[3];  // the last word of a 40-byte request
  irp->IoStatus.Information = sizeof *value;
  return STATUS_SUCCESS;
}

// The process id is truncated to 32 bits.
NTSTATUS GetCallerProcess(PIRP irp, PKSPROPERTY, PULONG value) {
  *value = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(PsGetCurrentProcessId()));
  irp->IoStatus.Information = sizeof *value;
  return STATUS_SUCCESS;
}

NTSTATUS GetEditDescriptor(PIRP irp, PKSPROPERTY, PULONG value) {
  // shared is captured before KsEdit so it can be compared with the private copy afterwards.
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  const KSFILTER_DESCRIPTOR* shared = filter->Descriptor;
  // KsEdit swaps filter->Descriptor for a private copy tagged kVamp; the pin array stays the
  // shared one until KsEditSized copies it.
  NTSTATUS status = KsEdit(filter, &filter->Descriptor, kVamp);
  if (!NT_SUCCESS(status)) return status;
  auto* own = const_cast<KSFILTER_DESCRIPTOR*>(filter->Descriptor);
  ULONG pins_size = own->PinDescriptorsCount * own->PinDescriptorSize;
  // Copies pins_size bytes, three entries of PinDescriptorSize here. The result is the pin count,
  // 3, only when both the descriptor and the pin array are private, and 0xFFFFFFFF otherwise.
  status = KsEditSized(filter, &own->PinDescriptors, pins_size, pins_size, kVamp);
  if (!NT_SUCCESS(status)) return status;
  // This filter alone now allows two capture pins.
  const_cast<KSPIN_DESCRIPTOR_EX*>(own->PinDescriptors)[kCapturePin].InstancesPossible = 2;
  *value = own != shared && own->PinDescriptors != shared->PinDescriptors ? own->PinDescriptorsCount : 0xFFFFFFFF;
  irp->IoStatus.Information = sizeof *value;
  return STATUS_SUCCESS;
}

NTSTATUS GetLyingSize(PIRP irp, PKSPROPERTY, PULONG value) {
  *value = 0x11223344;
  // Information claims 4096 bytes while only one ULONG was written.
  irp->IoStatus.Information = 4096;
  return STATUS_SUCCESS;
}

NTSTATUS GetBusData(PIRP irp, PKSPROPERTY, PULONG value) {
  // Information is set before the read and stays at 4 even when the read fails.
  irp->IoStatus.Information = sizeof *value;
  return KsDeviceGetBusData(KsGetDevice(KsGetFilterFromIrp(irp)), PCI_WHICHSPACE_CONFIG, value, 0, 4) == 4
             ? STATUS_SUCCESS
             : STATUS_UNSUCCESSFUL;
}

NTSTATUS GetTakesControl(PIRP irp, PKSPROPERTY, PULONG value) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  // The capture-pin instance count is read while holding the filter's control mutex.
  KsFilterAcquireControl(filter);
  *value = KsFilterGetChildPinCount(filter, kCapturePin);
  KsFilterReleaseControl(filter);
  irp->IoStatus.Information = sizeof *value;
  return STATUS_SUCCESS;
}

// Stepping 1 over 0..255, matching SetValue's check, while the second member advertises 128 as the
// default.
const KSPROPERTY_STEPPING_LONG kValueRange = {1, 0, {{{0, 255}}}};
const ULONG kValueDefault = 128;
const KSPROPERTY_MEMBERSLIST kValueMembers[] = {
    {{KSPROPERTY_MEMBER_RANGES, sizeof(KSPROPERTY_STEPPING_LONG), 1, 0}, &kValueRange},
    {{KSPROPERTY_MEMBER_VALUES, sizeof(ULONG), 1, KSPROPERTY_MEMBER_FLAG_DEFAULT}, &kValueDefault},
};
const KSPROPERTY_VALUES kValueValues = {{KSPROPTYPESETID_General, VT_UI4, 0}, SIZEOF_ARRAY(kValueMembers),
                                        kValueMembers};

// Each item gives its id, get handler, minimum request size, minimum data size, set handler and
// values table. Only kValue has a values table, kSetOnly has no get handler, and kLongRequest
// needs a 40-byte request.
DEFINE_KSPROPERTY_TABLE(kTestItems){
    DEFINE_KSPROPERTY_ITEM(kValue, GetValue, sizeof(KSPROPERTY), sizeof(ULONG), SetValue, &kValueValues, 0, nullptr,
                           nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(kEchoSelector, GetEchoSelector, sizeof(KSPROPERTY), sizeof(ULONG), nullptr, nullptr, 0,
                           nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(kSetOnly, nullptr, sizeof(KSPROPERTY), sizeof(ULONG), SetValue, nullptr, 0, nullptr,
                           nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(kShortAnswer, GetShortAnswer, sizeof(KSPROPERTY), 8, nullptr, nullptr, 0, nullptr, nullptr,
                           0),
    DEFINE_KSPROPERTY_ITEM(kLongRequest, GetLongRequest, 40, sizeof(ULONG), nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(kCallerProcess, GetCallerProcess, sizeof(KSPROPERTY), sizeof(ULONG), nullptr, nullptr, 0,
                           nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(kEditDescriptor, GetEditDescriptor, sizeof(KSPROPERTY), sizeof(ULONG), nullptr, nullptr,
                           0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(kOverrunner, GetLyingSize, sizeof(KSPROPERTY), sizeof(ULONG), nullptr, nullptr, 0,
                           nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(kBusData, GetBusData, sizeof(KSPROPERTY), sizeof(ULONG), nullptr, nullptr, 0, nullptr,
                           nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(kTakesControl, GetTakesControl, sizeof(KSPROPERTY), sizeof(ULONG), nullptr, nullptr, 0,
                           nullptr, nullptr, 0),
};
DEFINE_KSPROPERTY_SET_TABLE(kFilterSets){
    DEFINE_KSPROPERTY_SET(&kTestSet, SIZEOF_ARRAY(kTestItems), kTestItems, 0, nullptr),
};
DEFINE_KSAUTOMATION_TABLE(kFilterAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kFilterSets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

// Without a reference clock, the interface call's failure status is returned unchanged and nothing
// is written.
NTSTATUS GetClockTime(PIRP irp, PKSPROPERTY, LONGLONG* time) {
  PIKSREFERENCECLOCK clock = nullptr;
  NTSTATUS status = KsPinGetReferenceClockInterface(KsGetPinFromIrp(irp), &clock);
  if (!NT_SUCCESS(status)) return status;
  *time = clock->GetTime();
  clock->Release();
  irp->IoStatus.Information = sizeof *time;
  return STATUS_SUCCESS;
}

NTSTATUS GetHeldClones(PIRP irp, PKSPROPERTY, PULONG count) {
  *count = HeldClones(KsGetPinFromIrp(irp));
  irp->IoStatus.Information = sizeof *count;
  return STATUS_SUCCESS;
}

DEFINE_KSPROPERTY_TABLE(kPinItems){
    DEFINE_KSPROPERTY_ITEM(kClockTime, GetClockTime, sizeof(KSPROPERTY), sizeof(LONGLONG), nullptr, nullptr, 0,
                           nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(kHeldClones, GetHeldClones, sizeof(KSPROPERTY), sizeof(ULONG), nullptr, nullptr, 0, nullptr,
                           nullptr, 0),
};
DEFINE_KSPROPERTY_SET_TABLE(kPinSets){
    DEFINE_KSPROPERTY_SET(&kPinSet, SIZEOF_ARRAY(kPinItems), kPinItems, 0, nullptr),
};
DEFINE_KSAUTOMATION_TABLE(kPinAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kPinSets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

// The node answers the audio volume level per channel.
NTSTATUS GetVolume(PIRP irp, KSNODEPROPERTY_AUDIO_CHANNEL* request, PLONG level) {
  *level = static_cast<LONG>(FilterContextOf(irp)->volume) + request->Channel;
  // The level is volume plus channel, so with volume 100, channel 1 reads 101.
  irp->IoStatus.Information = sizeof *level;
  return STATUS_SUCCESS;
}
NTSTATUS SetVolume(PIRP irp, KSNODEPROPERTY_AUDIO_CHANNEL*, PLONG level) {
  // One level is stored for all channels; a negative level is kept as its unsigned bit pattern and
  // returns to the same value after the cast in GetVolume.
  FilterContextOf(irp)->volume = static_cast<ULONG>(*level);
  return STATUS_SUCCESS;
}
DEFINE_KSPROPERTY_TABLE(kNodeItems){
    DEFINE_KSPROPERTY_ITEM(4, GetVolume, sizeof(KSNODEPROPERTY_AUDIO_CHANNEL), sizeof(LONG), SetVolume, nullptr, 0,
                           nullptr, nullptr, 0),
};
DEFINE_KSPROPERTY_SET_TABLE(kNodeSets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Audio, SIZEOF_ARRAY(kNodeItems), kNodeItems, 0, nullptr),
};
DEFINE_KSAUTOMATION_TABLE(kNodeAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kNodeSets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

// Frame sizes come from VideoRange: 64x48 gives 4608 bytes and 32x24 gives 1152, with the large
// range listed first.
KS_DATARANGE_VIDEO g_range_large = VideoRange(64, 48);
KS_DATARANGE_VIDEO g_range_small = VideoRange(32, 24);
PKSDATARANGE g_capture_ranges[] = {&g_range_large.DataRange, &g_range_small.DataRange};
// The analog range gives only the analog audio major type, with no subtype or specifier.
KSDATARANGE g_analog_range = {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_ANALOGAUDIO, KSDATAFORMAT_SUBTYPE_NONE,
                              KSDATAFORMAT_SPECIFIER_NONE};
PKSDATARANGE g_analog_ranges[] = {&g_analog_range};
const KSPIN_MEDIUM kAnalogMedium = {kMedium, 7, 0};

// Four non-paged frames of exactly 4608 bytes, the size of one 64x48 frame.
DECLARE_SIMPLE_FRAMING_EX(kCaptureFraming, KSMEMORY_TYPE_KERNEL_NONPAGED, 0x80000007, 4, FILE_BYTE_ALIGNMENT, 4608,
                          4608);

// Array order gives the pin ids: kCapturePin 0, kAnalogPin 1, kPassivePin 2. The capture pin
// allows one instance processed at dispatch level in run state only, the analog pin has no
// dispatch and communication NONE, and the passive pin allows two instances and has no automation.
const KSPIN_DESCRIPTOR_EX kPinDescriptors[] = {
    {&kCaptureDispatch,
     &kPinAutomation,
     {0, nullptr, 0, nullptr, SIZEOF_ARRAY(g_capture_ranges), g_capture_ranges, KSPIN_DATAFLOW_OUT,
      KSPIN_COMMUNICATION_BOTH, &PINNAME_VIDEO_CAPTURE, &kFilterReference, {{0, nullptr}}},
     KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY,
     1,
     0,
     &kCaptureFraming,
     Intersect},
    {nullptr,
     nullptr,
     {0, nullptr, 1, &kAnalogMedium, SIZEOF_ARRAY(g_analog_ranges), g_analog_ranges, KSPIN_DATAFLOW_IN,
      KSPIN_COMMUNICATION_NONE, &kMedium, &kMedium, {{0, nullptr}}},
     0,
     1,
     0,
     nullptr,
     nullptr},
    {&kPassiveDispatch,
     nullptr,
     {0, nullptr, 0, nullptr, SIZEOF_ARRAY(g_capture_ranges), g_capture_ranges, KSPIN_DATAFLOW_OUT,
      KSPIN_COMMUNICATION_BOTH, &PINNAME_VIDEO_CAPTURE, nullptr, {{0, nullptr}}},
     0,
     2,
     0,
     nullptr,
     nullptr},
};

const GUID kCategories[] = {KSCATEGORY_CAPTURE, KSCATEGORY_VIDEO};
const KSNODE_DESCRIPTOR kNodes[] = {DEFINE_KSNODE_DESCRIPTOR(&kNodeAutomation, &KSNODETYPE_VOLUME, &kMedium)};
// Analog pin 1 feeds input 0 of node 0, the volume node, and output 1 of that node feeds the
// capture pin.
const KSTOPOLOGY_CONNECTION kConnections[] = {{KSFILTER_NODE, kAnalogPin, 0, 0}, {0, 1, KSFILTER_NODE, kCapturePin}};

}  // namespace

namespace {
// Ties the dispatch, automation, pin, category, node and connection tables together;
// kFilterReference is the reference of the factory DeviceStart creates.
const KSFILTER_DESCRIPTOR kFilterDescriptor = {&kFilterDispatch,
                                               &kFilterAutomation,
                                               KSFILTER_DESCRIPTOR_VERSION,
                                               0,
                                               &kFilterReference,
                                               DEFINE_KSFILTER_PIN_DESCRIPTORS(kPinDescriptors),
                                               DEFINE_KSFILTER_CATEGORIES(kCategories),
                                               DEFINE_KSFILTER_NODE_DESCRIPTORS(kNodes),
                                               DEFINE_KSFILTER_CONNECTIONS(kConnections),
                                               nullptr};
}  // namespace

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  return KsInitializeDriver(driver, registry_path, &kDeviceDescriptor);
}

// The same as FillOldest, under the pin lock, for tests that turn auto_complete off.
bool CompleteOldest(PKSPIN pin, ULONG bytes) { return FillOldest(pin, bytes); }

ULONG HeldClones(PKSPIN pin) {
  // Counts by following next links from the first clone, giving 0 when the pin holds none.
  ULONG count = 0;
  for (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin); clone != nullptr;
       clone = KsStreamPointerGetNextClone(clone)) {
    ++count;
  }
  return count;
}

KS_DATARANGE_VIDEO VideoRange(LONG width, LONG height) {
  KS_DATARANGE_VIDEO range{};
  // 12 bits per pixel, so 64x48 gives 64*48*12/8 = 4608 bytes; the product is computed in LONG
  // before the cast.
  ULONG size = static_cast<ULONG>(width * height * 12 / 8);
  range.DataRange = {sizeof(KS_DATARANGE_VIDEO), 0, size, 0, KSDATAFORMAT_TYPE_VIDEO, MEDIASUBTYPE_YV12,
                     KSDATAFORMAT_SPECIFIER_VIDEOINFO};
  range.bFixedSizeSamples = TRUE;
  range.ConfigCaps.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
  range.ConfigCaps.InputSize = {width, height};
  // Min and max output equal the input, so each range offers one fixed size.
  range.ConfigCaps.MinOutputSize = range.ConfigCaps.MaxOutputSize = {width, height};
  // Frame intervals are in 100-ns units and run from 333333 to 666666.
  range.ConfigCaps.MinFrameInterval = 333333;
  range.ConfigCaps.MaxFrameInterval = 666666;
  range.VideoInfoHeader.AvgTimePerFrame = 333333;
  KS_BITMAPINFOHEADER& bitmap = range.VideoInfoHeader.bmiHeader;
  bitmap.biSize = sizeof(KS_BITMAPINFOHEADER);
  bitmap.biWidth = width;
  bitmap.biHeight = height;
  bitmap.biPlanes = 1;
  bitmap.biBitCount = 12;
  bitmap.biCompression = 0x32315659;  // 'YV12'
  bitmap.biSizeImage = size;
  return range;
}

KS_DATAFORMAT_VIDEOINFOHEADER VideoFormat(LONG width, LONG height) {
  KS_DATARANGE_VIDEO range = VideoRange(width, height);
  KS_DATAFORMAT_VIDEOINFOHEADER format{};
  // The copied header still carries sizeof(KS_DATARANGE_VIDEO) as FormatSize, so the next line
  // replaces it with the format's own size; SampleSize stays the frame size.
  format.DataFormat = range.DataRange;
  format.DataFormat.FormatSize = sizeof(KS_DATAFORMAT_VIDEOINFOHEADER);
  format.VideoInfoHeader = range.VideoInfoHeader;
  return format;
}

}  // namespace testdriver
