// The capture pins' process routine: every buffer the application queues is cloned, the leading
// edge moves on, and the clone waits on the stream's pending list until a deferred call fills it.
#include <cstring>

#include "driver/core/lock_guards.h"
#include "driver/core/stream_slots.h"

namespace {

// The clone's context holds its PendingBufferEntry. It is zeroed, its links point at itself so it
// is a valid list entry before insertion, and its destination is set to the start of the buffer's
// data.
void InitializeEntry(PKSSTREAM_POINTER clone) {
  auto* entry = static_cast<PendingBufferEntry*>(clone->Context);
  std::memset(static_cast<void*>(entry), 0, sizeof *entry);
  InitializeListHead(&entry->Links);
  entry->StreamPointer = clone;
  entry->Destination = static_cast<PUCHAR>(clone->StreamHeader->Data);
}

}  // namespace

NTSTATUS CPCIBaseDevice_QueuePinBuffer(PKSPIN Pin) {
  StreamContext* stream = StreamOf(Pin);
  CDevice* device = stream->Device;
  // With the DirectSound patch on, buffers are refused until the stream's completion thread
  // exists.
  if (device->m_nCustomAnalogAudioDirectSoundPatchProperty != 0 && stream->CompletionThread == nullptr) {
    return STATUS_UNSUCCESSFUL;
  }

  PKSSTREAM_POINTER leading = nullptr;
  PKSSTREAM_POINTER clone = nullptr;
  NTSTATUS status;
  {
    SpinLockGuard guard(&device->m_StreamPointerLock);
    leading = KsPinGetLeadingEdgeStreamPointer(Pin, KSSTREAM_POINTER_STATE_LOCKED);
    if (leading == nullptr) return STATUS_UNSUCCESSFUL;
    // The clone is made while the leading edge is locked under m_StreamPointerLock. On failure the
    // leading edge is unlocked in place without ejecting its frame.
    status = KsStreamPointerClone(leading, nullptr, kPendingBufferEntryContextSize, &clone);
    if (NT_SUCCESS(status) && (clone == nullptr || clone->Context == nullptr)) {
      status = STATUS_INSUFFICIENT_RESOURCES;
    }
    if (!NT_SUCCESS(status)) {
      if (clone != nullptr) KsStreamPointerDelete(clone);
      KsStreamPointerUnlock(leading, FALSE);
      return status;
    }
  }

  InitializeEntry(clone);

  {
    SpinLockGuard guard(&device->m_StreamPointerLock);
    KsStreamPointerUnlock(leading, FALSE);
    // If advancing the leading edge to the next buffer fails, the clone is deleted and never
    // reaches the pending list.
    status = KsStreamPointerAdvance(leading);
    if (!NT_SUCCESS(status)) {
      KsStreamPointerDelete(clone);
      return status;
    }
  }

  KIRQL irql;
  // The pending list is guarded by the stream's QueueLock, not m_StreamPointerLock; the status
  // returned is the advance's.
  KeAcquireSpinLock(&stream->QueueLock, &irql);
  InsertTailList(&stream->PendingList, &static_cast<PendingBufferEntry*>(clone->Context)->Links);
  KeReleaseSpinLock(&stream->QueueLock, irql);
  return status;
}
