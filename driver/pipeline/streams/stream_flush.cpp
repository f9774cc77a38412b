#include "driver/pipeline/streams/stream_flush.h"

#include "driver/core/device.h"
#include "driver/pipeline/encoder_control.h"

namespace {

constexpr ULONG kFlushedMainSlotsEnd = 20;  // slots 8-19 take the compressed flush step

// The fill steps are those of the pipeline the pin was set up with; a stream without one returns
// its buffers empty.
StreamFillRoutine FlushRoutineOf(const StreamContext* stream) {
  const ULONG slot = stream->StreamSlot;
  if (IsVirtualStream(slot)) return nullptr;
  if (slot >= kMainH264SlotFirst && slot < kFlushedMainSlotsEnd) return TW5864_FlushCompressedFrame;
  const StreamPipeline* pipeline = stream->Pipeline;
  if (pipeline == nullptr) return nullptr;
  if (slot < kMainH264SlotFirst) return pipeline->FillPreview;
  if (slot < kAudioSlotFirst) return pipeline->FillCompressed;
  return pipeline->FillAudio;
}

PKSSTREAM_POINTER FirstQueuedClone(CDevice* device, PKSPIN pin) {
  KIRQL irql;
  KeAcquireSpinLock(&device->m_StreamPointerLock, &irql);
  PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin);
  KeReleaseSpinLock(&device->m_StreamPointerLock, irql);
  return clone;
}

void ReturnEmpty(StreamContext* stream, PKSSTREAM_POINTER clone, StreamFillRoutine fill) {
  auto* entry = static_cast<PendingBufferEntry*>(clone->Context);
  PKSSTREAM_HEADER header = clone->StreamHeader;
  header->PresentationTime.Numerator = 1;
  header->PresentationTime.Denominator = 1;
  header->PresentationTime.Time = 0;
  header->Duration = 0;
  header->DataUsed = 0;
  if (fill == nullptr) {
    stream->DiscontinuityPending = TRUE;  // the next buffer says data went missing
  } else {
    const UCHAR discontinuity = kFlushDiscontinuity;
    fill(stream, entry->Destination, entry->FilledLength, stream->FrameCount, static_cast<PUCHAR>(header->Data),
         header->FrameExtent, entry->SequenceNumber, discontinuity, header);
  }
}

}  // namespace

void TW5864_FlushQueuedBuffers(StreamContext* Stream, PKSPIN Pin) {
  CDevice* device = Stream->Device;
  const StreamFillRoutine fill = FlushRoutineOf(Stream);
  // Deleting a clone takes it off the pin, so the first clone is always the next one.
  while (PKSSTREAM_POINTER clone = FirstQueuedClone(device, Pin)) {
    ReturnEmpty(Stream, clone, fill);
    KIRQL irql;
    KeAcquireSpinLock(&device->m_StreamPointerLock, &irql);
    KsStreamPointerUnlock(clone, FALSE);
    KsStreamPointerDelete(clone);
    KeReleaseSpinLock(&device->m_StreamPointerLock, irql);
  }
}
