// The stream pointer services and processing requests of pins.
#include "platform/ks/ks_api.h"
#include "platform/ks/pin.h"

using ksim::ks::PinOf;
using ksim::ks::StreamPointerImpl;
using ksim::ks::StreamPointerOf;

namespace {

ksim::ks::StreamQueue& QueueOf(StreamPointerImpl* pointer) { return pointer->pin->queue(); }

}  // namespace

PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN Pin, KSSTREAM_POINTER_STATE State) {
  return PinOf(Pin, "KsPinGetLeadingEdgeStreamPointer")->queue().LeadingEdge(State);
}

NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER StreamPointer, PFNKSSTREAMPOINTER CancelCallback, ULONG ContextSize,
                              PKSSTREAM_POINTER* CloneStreamPointer) {
  if (CloneStreamPointer == nullptr) return STATUS_INVALID_PARAMETER;
  StreamPointerImpl* source = StreamPointerOf(StreamPointer, "KsStreamPointerClone");
  return QueueOf(source).Clone(source, CancelCallback, ContextSize, CloneStreamPointer);
}

NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER StreamPointer) {
  StreamPointerImpl* pointer = StreamPointerOf(StreamPointer, "KsStreamPointerAdvance");
  return QueueOf(pointer).Advance(pointer);
}

NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER StreamPointer, ULONG InUsed, ULONG OutUsed, BOOLEAN Eject) {
  StreamPointerImpl* pointer = StreamPointerOf(StreamPointer, "KsStreamPointerAdvanceOffsets");
  return QueueOf(pointer).AdvanceOffsets(pointer, InUsed, OutUsed, Eject != FALSE);
}

NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER StreamPointer) {
  StreamPointerImpl* pointer = StreamPointerOf(StreamPointer, "KsStreamPointerLock");
  return QueueOf(pointer).Lock(pointer);
}

void KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject) {
  StreamPointerImpl* pointer = StreamPointerOf(StreamPointer, "KsStreamPointerUnlock");
  QueueOf(pointer).Unlock(pointer, Eject != FALSE);
}

void KsStreamPointerDelete(PKSSTREAM_POINTER StreamPointer) {
  StreamPointerImpl* pointer = StreamPointerOf(StreamPointer, "KsStreamPointerDelete");
  QueueOf(pointer).Delete(pointer);
}

void KsStreamPointerSetStatusCode(PKSSTREAM_POINTER StreamPointer, NTSTATUS Status) {
  StreamPointerImpl* pointer = StreamPointerOf(StreamPointer, "KsStreamPointerSetStatusCode");
  QueueOf(pointer).SetStatus(pointer, Status);
}

PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN Pin) {
  return PinOf(Pin, "KsPinGetFirstCloneStreamPointer")->queue().FirstClone();
}

PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER StreamPointer) {
  StreamPointerImpl* pointer = StreamPointerOf(StreamPointer, "KsStreamPointerGetNextClone");
  return QueueOf(pointer).NextClone(pointer);
}

void KsPinAttemptProcessing(PKSPIN Pin, BOOLEAN Asynchronous) {
  PinOf(Pin, "KsPinAttemptProcessing")->RequestProcessing(Asynchronous != FALSE);
}

NTSTATUS KsPinGetReferenceClockInterface(PKSPIN Pin, PIKSREFERENCECLOCK* Interface) {
  if (Interface == nullptr) return STATUS_INVALID_PARAMETER;
  return PinOf(Pin, "KsPinGetReferenceClockInterface")->GetReferenceClock(Interface);
}
