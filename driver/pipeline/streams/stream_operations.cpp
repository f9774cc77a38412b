/*
 * Carries a pin's stream context through its life. Create sets up the semaphore, lists and
 * timeline, counts a start of the shared video engine, and registers the slot's lists, semaphore
 * and TW5864_OnInterruptEvent with the device. Start clears the stop flag, creates the completion
 * thread and acquires the slot. Stop releases the slot before ending the thread. Destroy
 * unregisters the slot, returns queued buffers, and drops the clock and the video use count.
 * Create must come first, because only it initialises the semaphore that stop releases to wake the
 * thread.
 */
#include "driver/pipeline/streams/stream_operations.h"

#include "driver/core/lock_guards.h"
#include "driver/core/stream_slots.h"
#include "driver/pipeline/streams/interrupt_event.h"
#include "driver/pipeline/streams/stream_flush.h"
#include "driver/pipeline/video_control.h"
#include "platform/kernel/wdm.h"

namespace {

// KeReleaseSemaphore raises an exception when a release would pass the limit, so the largest LONG
// leaves the most room for queued releases.
constexpr LONG kSemaphoreLimit = 0x7FFFFFFF;

// Slot numbers at or past kStreamSlots belong to virtual pins, and every slot call below skips
// them.
bool HasHardwareSlot(const StreamContext* stream) { return stream->StreamSlot < static_cast<ULONG>(kStreamSlots); }

bool IsPreviewCategory(PKSPIN pin) {
  const GUID* category = pin->Descriptor != nullptr ? pin->Descriptor->PinDescriptor.Category : nullptr;
  return category != nullptr && *category == PINNAME_VIDEO_PREVIEW;
}

// Only the heads are reset, and entries are neither walked nor freed. This therefore runs after a
// flush or before any buffer is queued.
void EmptyBufferLists(StreamContext* stream) {
  InitializeListHead(&stream->PendingList);
  InitializeListHead(&stream->CompletedList);
}

// A new stream's first buffer takes the clock's time; the detected rate outlives the stream.
void RestartTimeline(StreamContext* stream) {
  stream->Timing.LastClockTime = 0;
  stream->Timing.LastPresentationTime = 0;
  stream->Timing.Accumulator = 0;
  stream->Timing.DriftCounter = 0;
}

// The object reference lets the handle be closed at once. If the reference fails, CompletionThread
// stays null and EndCompletionThread does nothing.
NTSTATUS CreateCompletionThread(StreamContext* stream) {
  HANDLE handle = nullptr;
  NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                         CPCIBaseDevice_StreamCompletionThread, stream);
  if (!NT_SUCCESS(status)) return status;
  PVOID thread = nullptr;
  status = ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr, KernelMode, &thread, nullptr);
  ZwClose(handle);
  stream->CompletionThread = NT_SUCCESS(status) ? static_cast<PKTHREAD>(thread) : nullptr;
  return status;
}

void EndCompletionThread(StreamContext* stream) {
  if (stream->CompletionThread == nullptr) return;
  // The stop flag is published before the semaphore wakes the thread, so the woken thread sees it.
  // The wait comes before the dereference.
  WriteBooleanRelease(&stream->StopFlag, TRUE);
  KeReleaseSemaphore(&stream->Semaphore, 0, 1, FALSE);
  KeWaitForSingleObject(stream->CompletionThread, Executive, KernelMode, FALSE, nullptr);
  ObDereferenceObject(stream->CompletionThread);
  stream->CompletionThread = nullptr;
}

}  // namespace

NTSTATUS TW5864_StartStream(StreamContext* Stream, PKSPIN Pin) {
  CDevice* device = Stream->Device;
  KeInitializeSemaphore(&Stream->Semaphore, 0, kSemaphoreLimit);
  if (IsPreviewCategory(Pin)) {
    DbgPrint("[PREVIEW PIN]\n");
  } else {
    DbgPrint("[CAPTURE PIN]\n");
    // A failed lookup leaves Clock null, which the stamping code and destroy both treat as no
    // clock.
    if (!NT_SUCCESS(KsPinGetReferenceClockInterface(Pin, &Stream->Clock))) Stream->Clock = nullptr;
  }
  EmptyBufferLists(Stream);
  RestartTimeline(Stream);

  PinMutexGuard guard(device);
  NTSTATUS status = TW5864_StartVideo(device, 0);
  if (HasHardwareSlot(Stream)) {
    CPCIBaseDevice_RegisterStreamSlot(device, Stream->StreamSlot, Pin, &Stream->QueueLock, &Stream->PendingList,
                                      &Stream->CompletedList, &Stream->Semaphore, TW5864_OnInterruptEvent);
  }
  return status;
}

NTSTATUS TW5864_StartStreamDelivery(StreamContext* Stream, PKSPIN /*Pin*/) {
  // Cleared before the thread exists, so after an earlier stop the new thread does not end at
  // once.
  WriteBooleanRelease(&Stream->StopFlag, FALSE);
  NTSTATUS status = CreateCompletionThread(Stream);
  // Acquired even without a thread, so that stop's release stays balanced; the queued buffers then
  // go back empty at destroy.
  if (HasHardwareSlot(Stream)) CPCIBaseDevice_AcquireStreamSlot(Stream->Device, Stream->StreamSlot);
  return status;
}

NTSTATUS TW5864_PauseStream(StreamContext* Stream, PKSPIN /*Pin*/) {
  if (HasHardwareSlot(Stream)) CPCIBaseDevice_PauseStreamSlot(Stream->Device, Stream->StreamSlot);
  return STATUS_SUCCESS;
}

NTSTATUS TW5864_RunStream(StreamContext* Stream, PKSPIN /*Pin*/) {
  if (HasHardwareSlot(Stream)) CPCIBaseDevice_RunStreamSlot(Stream->Device, Stream->StreamSlot);
  return STATUS_SUCCESS;
}

NTSTATUS TW5864_StopStreamDelivery(StreamContext* Stream, PKSPIN Pin) {
  CDevice* device = Stream->Device;
  // The slot is released first, so no further buffers are handed on while the thread is ended.
  // Without the patch property, the queued buffers wait for destroy.
  if (HasHardwareSlot(Stream)) CPCIBaseDevice_ReleaseStreamSlot(device, Stream->StreamSlot);
  EndCompletionThread(Stream);
  if (device->m_nCustomAnalogAudioDirectSoundPatchProperty != 0) {
    // Under the pin mutex, as a push that fills the virtual pins' buffers holds it.
    PinMutexGuard guard(device);
    TW5864_FlushQueuedBuffers(Stream, Pin);
    EmptyBufferLists(Stream);
  }
  return STATUS_SUCCESS;
}

// The pin mutex covers the whole teardown, StopVideo included, so the use count changes in step
// with other starts and stops.
NTSTATUS TW5864_StopStream(StreamContext* Stream, PKSPIN Pin) {
  CDevice* device = Stream->Device;
  PinMutexGuard guard(device);
  if (HasHardwareSlot(Stream)) CPCIBaseDevice_UnregisterStreamSlot(device, Stream->StreamSlot);
  TW5864_FlushQueuedBuffers(Stream, Pin);
  EmptyBufferLists(Stream);
  if (Stream->Clock != nullptr) {
    Stream->Clock->Release();
    Stream->Clock = nullptr;
  }
  return TW5864_StopVideo(device);
}
