/*
 * Sets up what the video and audio capture pins share: the stream context a new pin starts from, a
 * pin-private copy of the descriptor and allocator framing sized to one frame, and the restart
 * flag, which is set under the card's deferred-call lock.
 */
#include "driver/ks/pin_setup.h"

#include "driver/ks/dispatch_context.h"

void InitializeStreamContext(StreamContext* Stream, CDevice* Device, PKSPIN Pin, ULONG StreamSlot) {
  Stream->Device = Device;
  Stream->Pin = Pin;
  Stream->StreamSlot = StreamSlot;
  Stream->Pipeline = Device->m_pStreamPipeline;
  KeInitializeSpinLock(&Stream->QueueLock);
  InitializeListHead(&Stream->PendingList);
  InitializeListHead(&Stream->CompletedList);
  Stream->Statistics.FirstFrame = TRUE;
}

NTSTATUS InstallPinFraming(PKSPIN Pin, ULONG Frames, ULONG FrameSize) {
  // KsEdit gives the pin its own descriptor, so the framing edited below never reaches other pins
  // built from the shared filter descriptor.
  if (!NT_SUCCESS(KsEdit(Pin, &Pin->Descriptor, kDescriptorCopyTag))) return STATUS_UNSUCCESSFUL;
  auto* descriptor = const_cast<KSPIN_DESCRIPTOR_EX*>(Pin->Descriptor);
  const KSALLOCATOR_FRAMING_EX* framing = descriptor->AllocatorFraming;
  if (framing == nullptr || framing->CountItems == 0) return STATUS_UNSUCCESSFUL;
  // The copy spans every framing item: with CountItems 2 it is the header up to FramingItem plus
  // two items. Only the first item is changed.
  ULONG size = static_cast<ULONG>(offsetof(KSALLOCATOR_FRAMING_EX, FramingItem) +
                                  framing->CountItems * sizeof(KS_FRAMING_ITEM));
  if (!NT_SUCCESS(KsEditSized(Pin, &descriptor->AllocatorFraming, size, size, kDescriptorCopyTag))) {
    return STATUS_UNSUCCESSFUL;
  }
  KS_FRAMING_ITEM& item = const_cast<KSALLOCATOR_FRAMING_EX*>(descriptor->AllocatorFraming)->FramingItem[0];
  item.Frames = Frames;
  item.PhysicalRange = {FrameSize, FrameSize, 0};
  item.FramingRange.Range = {FrameSize, FrameSize, 0};
  return STATUS_SUCCESS;
}

void MarkStreamRestart(StreamContext* Stream) {
  CDevice* device = Stream->Device;
  KIRQL irql;
  KeAcquireSpinLock(&device->m_DpcLock, &irql);
  Stream->RestartFlag = 1;
  KeReleaseSpinLock(&device->m_DpcLock, irql);
}
