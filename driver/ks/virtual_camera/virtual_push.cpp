// Pushes: a frame or a block of sound from the mapped section into the virtual pins' queued
// buffers. The pin mutex is held for the whole push, so the pin, its context and its queued
// buffers stay while they are filled (Close and the stop's flush take the same mutex); a buffer
// leaves the pending list under the queue lock before it is written.
#include <algorithm>
#include <cstring>

#include "driver/core/lock_guards.h"
#include "driver/core/shared_words.h"
#include "driver/core/stream_slots.h"
#include "driver/hw/board.h"
#include "driver/ks/virtual_camera/virtual_camera.h"
#include "driver/pipeline/virtual/virtual_audio_fill.h"
#include "driver/pipeline/virtual/virtual_video_fill.h"

namespace {

constexpr ULONG kSilenceBlock = 0xFFFFFFFF;  // a payload size that asks for a block of silence

// The virtual pin of the given class that streams, or null.
template <typename Context>
Context* StreamingPin(PKSPIN pin, ULONG filterClass) {
  if (pin == nullptr || !PinHasOwnContext(pin)) return nullptr;
  const FilterContext* filter = FilterContextOf(KsPinGetParentFilter(pin));
  if (filter == nullptr || filter->FilterClass != filterClass) return nullptr;
  auto* context = static_cast<Context*>(pin->Context);
  if (!IsVirtualStream(context->Stream.StreamSlot) || context->Stream.CompletionThread == nullptr) return nullptr;
  return context;
}

PendingBufferEntry* FirstPending(StreamContext* stream) {
  SpinLockGuard guard(&stream->QueueLock);
  if (IsListEmpty(&stream->PendingList)) return nullptr;
  return CONTAINING_RECORD(stream->PendingList.Flink, PendingBufferEntry, Links);
}

// Takes the first queued buffer off the pending list, so nothing else completes it.
PendingBufferEntry* TakeFirstPending(StreamContext* stream) {
  SpinLockGuard guard(&stream->QueueLock);
  if (IsListEmpty(&stream->PendingList)) return nullptr;
  auto* entry = CONTAINING_RECORD(stream->PendingList.Flink, PendingBufferEntry, Links);
  RemoveEntryList(&entry->Links);
  InitializeListHead(&entry->Links);
  entry->Done = 1;
  return entry;
}

void Unlink(StreamContext* stream, PendingBufferEntry* entry) {
  SpinLockGuard guard(&stream->QueueLock);
  RemoveEntryList(&entry->Links);
  InitializeListHead(&entry->Links);
  entry->Done = 1;
}

// Hands a filled buffer back to the class driver and lets it queue the next one.
void CompleteBuffer(StreamContext* stream, PendingBufferEntry* entry) {
  CDevice* device = stream->Device;
  PKSSTREAM_POINTER clone = entry->StreamPointer;
  entry->Destination = nullptr;
  {
    SpinLockGuard guard(&device->m_StreamPointerLock);
    KsStreamPointerUnlock(clone, FALSE);
    KsStreamPointerDelete(clone);
  }
  KsPinAttemptProcessing(stream->Pin, TRUE);
}

}  // namespace

void VirtualCamera_PushVideo(CDevice* Device) {
  const VirtualPayload payload = VirtualCamera_Payload(&Device->m_VirtualVideoSection);
  if (payload.Data == nullptr) return;
  PinMutexGuard pins(Device);
  VideoPinContext* pin = StreamingPin<VideoPinContext>(Device->m_pVirtualVideoPin, kFilterClassVirtualVideo);
  if (pin == nullptr) return;
  StreamContext* stream = &pin->Stream;
  PendingBufferEntry* entry = TakeFirstPending(stream);
  if (entry == nullptr) {
    AddShared(stream->DropCount, ULONGLONG{1});
    return;
  }
  PKSSTREAM_HEADER header = entry->StreamPointer->StreamHeader;
  auto* buffer = static_cast<PUCHAR>(header->Data);
  const ULONG bufferSize = buffer == nullptr ? 0 : header->FrameExtent;
  ULONG copied = kVirtualNoPicture;
  if (buffer != nullptr && payload.Size >= pin->FrameSize) {
    copied = std::min(payload.Size, bufferSize);
    std::memcpy(buffer, payload.Data, copied);
  }
  stream->FrameCount += 1;
  AddShared(stream->PictureCount, ULONGLONG{1});
  TW5864_FillVirtualVideoFrame(pin, buffer, copied, stream->FrameCount, buffer, bufferSize, 0, 0, header);
  CompleteBuffer(stream, entry);
}

namespace {

// Appends converted samples to the head buffer, completing each buffer they fill; ends when no
// buffer is queued (the rest of the block is dropped). A partly filled buffer stays queued.
void Deliver(AudioPinContext* pin, const UCHAR* samples, ULONG bytes) {
  StreamContext* stream = &pin->Stream;
  ULONG offset = 0;
  while (offset < bytes) {
    PendingBufferEntry* entry = FirstPending(stream);
    if (entry == nullptr) {
      AddShared(stream->DropCount, ULONGLONG{1});
      return;
    }
    PKSSTREAM_HEADER header = entry->StreamPointer->StreamHeader;
    auto* buffer = static_cast<PUCHAR>(header->Data);
    const ULONG capacity = buffer == nullptr ? 0 : header->FrameExtent;
    const ULONG level = std::min(pin->VirtualFillLevel, capacity);
    const ULONG taken = std::min(bytes - offset, capacity - level);
    if (taken != 0) std::memcpy(buffer + level, samples + offset, taken);
    offset += taken;
    pin->VirtualFillLevel = level + taken;
    if (pin->VirtualFillLevel < capacity) return;
    Unlink(stream, entry);
    pin->VirtualFillLevel = 0;
    stream->FrameCount += 1;
    TW5864_FillVirtualAudioFrame(pin, capacity, header);
    CompleteBuffer(stream, entry);
  }
}

}  // namespace

void VirtualCamera_PushAudio(CDevice* Device) {
  const VirtualPayload payload = VirtualCamera_Payload(&Device->m_VirtualAudioSection);
  if (payload.Data == nullptr) return;
  PinMutexGuard pins(Device);
  const ULONG entryIndex = kVirtualAudioStream - kAudioSlotFirst;
  AudioPinContext* pin = StreamingPin<AudioPinContext>(Device->m_pAudioPinTable[entryIndex], kFilterClassVirtualAudio);
  if (pin == nullptr) return;
  const bool silence = payload.DeclaredSize == kSilenceBlock;
  const ULONG configured = ReadULongAcquire(&Device->m_nCustomAnalogAudioSampleFrequencyProperty) & kSettingValueMask;
  const BOOLEAN variantC = (ReadULongAcquire(&Device->m_nCustomerVariantSwitchC) & kSettingValueMask) != 0;
  const LONGLONG now = pin->Stream.Clock != nullptr ? pin->Stream.Clock->GetTime() : 0;
  const ULONG total = silence ? kVirtualAudioBlockBytes : payload.Size;
  // Blocks of 1024 frames go through the staging buffer, converted to the pin's format.
  for (ULONG offset = 0; offset < total;) {
    const ULONG bytes = std::min(total - offset, kVirtualAudioBlockBytes);
    const ULONG rate = TW5864_VirtualAudioSourceRate(pin, now, total == kVirtualAudioBlockBytes ? bytes : 0, configured);
    const ULONG converted = TW5864_ConvertVirtualAudioBlock(pin, silence ? nullptr : payload.Data + offset, bytes,
                                                            rate, variantC, pin->Staging, kAudioStagingSize);
    offset += bytes;
    if (FirstPending(&pin->Stream) == nullptr) {
      AddShared(pin->Stream.DropCount, ULONGLONG{1});
      return;  // nothing queued: the push ends at once
    }
    Deliver(pin, pin->Staging, converted);
  }
}
