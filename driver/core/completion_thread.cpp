// A stream's completion thread: for every buffer a deferred call completed, it runs the fill
// step of the slot's kind at passive level and hands the buffer back to the class driver.
#include "driver/core/stream_slots.h"

namespace {

// 31 is the highest real-time priority of the Windows kernel.
constexpr KPRIORITY kCompletionPriority = 31;

StreamFillRoutine FillRoutineOf(const StreamContext* stream) {
  const StreamPipeline* pipeline = stream->Pipeline;
  // With no pipeline or a virtual slot there is no fill, and the buffer goes back with DataUsed 0.
  if (pipeline == nullptr || IsVirtualStream(stream->StreamSlot)) return nullptr;  // pushes fill those
  // Slot ranges pick the fill: below the H.264 slots preview, below the audio slots compressed,
  // the rest audio.
  if (stream->StreamSlot < kMainH264SlotFirst) return pipeline->FillPreview;
  if (stream->StreamSlot < kAudioSlotFirst) return pipeline->FillCompressed;
  return pipeline->FillAudio;
}

void CompleteOldestBuffer(StreamContext* stream) {
  CDevice* device = stream->Device;
  KIRQL irql;
  KeAcquireSpinLock(&device->m_StreamPointerLock, &irql);
  PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(stream->Pin);
  KeReleaseSpinLock(&device->m_StreamPointerLock, irql);
  // A wake with no clone queued returns without work.
  if (clone == nullptr) return;

  auto* entry = static_cast<PendingBufferEntry*>(clone->Context);
  PKSSTREAM_HEADER header = clone->StreamHeader;
  // Presentation time and options are reset before the fill, so the fill's values win.
  header->PresentationTime.Numerator = 1;
  header->PresentationTime.Denominator = 1;
  header->OptionsFlags = 0;
  if (StreamFillRoutine fill = FillRoutineOf(stream)) {
    fill(stream, entry->Destination, entry->FilledLength, stream->FrameCount, static_cast<PUCHAR>(header->Data),
         header->FrameExtent, entry->SequenceNumber, entry->Discontinuity, header);
  } else {
    header->DataUsed = 0;
  }
  entry->Destination = nullptr;

  // Unlock and delete happen under the same lock as the lookup; processing is then retried so the
  // pin can queue new buffers.
  KeAcquireSpinLock(&device->m_StreamPointerLock, &irql);
  KsStreamPointerUnlock(clone, FALSE);
  KsStreamPointerDelete(clone);
  KeReleaseSpinLock(&device->m_StreamPointerLock, irql);
  KsPinAttemptProcessing(stream->Pin, TRUE);
}

}  // namespace

void CPCIBaseDevice_StreamCompletionThread(PVOID Context) {
  auto* stream = static_cast<StreamContext*>(Context);
  KeSetPriorityThread(KeGetCurrentThread(), kCompletionPriority);
  // Each semaphore release stands for one completed buffer. The stop flag is checked only after a
  // wake, so a stop needs a release as well.
  KeWaitForSingleObject(&stream->Semaphore, Executive, KernelMode, FALSE, nullptr);
  while (ReadBooleanAcquire(&stream->StopFlag) == 0) {
    CompleteOldestBuffer(stream);
    KeWaitForSingleObject(&stream->Semaphore, Executive, KernelMode, FALSE, nullptr);
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}
