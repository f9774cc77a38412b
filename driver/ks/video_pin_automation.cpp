// The video capture pin's automation: the dropped-frames property and the compression set, which
// the pin answers as its filter does.
#include "driver/core/device.h"
#include "driver/ks/standard_property_sets.h"
#include "driver/ks/video_pin_dispatch.h"

// Answers only KSPROPERTY_DROPPEDFRAMES_CURRENT. The picture and drop counters are read together
// under the device's m_DpcLock, while AverageFrameSize is the pin context's FrameSize, read after
// the lock is released.
NTSTATUS VideoCapturePin_GetDroppedFrames(PIRP Irp, PKSIDENTIFIER Property, PVOID Buffer) {
  if (Property->Id != KSPROPERTY_DROPPEDFRAMES_CURRENT) return STATUS_NOT_SUPPORTED;
  auto* Data = static_cast<KSPROPERTY_DROPPEDFRAMES_CURRENT_S*>(Buffer);
  VideoPinContext* context = VideoPinContextOf(KsGetPinFromIrp(Irp));
  StreamContext* stream = &context->Stream;
  KIRQL irql;
  KeAcquireSpinLock(&stream->Device->m_DpcLock, &irql);
  Data->PictureNumber = static_cast<LONGLONG>(stream->PictureCount);
  Data->DropCount = static_cast<LONGLONG>(stream->DropCount);
  KeReleaseSpinLock(&stream->Device->m_DpcLock, irql);
  Data->AverageFrameSize = context->FrameSize;
  // Reports one whole structure as returned.
  Irp->IoStatus.Information = sizeof *Data;
  return STATUS_SUCCESS;
}

namespace {

// The property's minimum property and data sizes both equal the structure size, so the handler's
// Buffer always holds one full structure.
DEFINE_KSPROPERTY_TABLE(kDroppedFramesItems){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_DROPPEDFRAMES_CURRENT, VideoCapturePin_GetDroppedFrames,
                           sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S), sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S),
                           nullptr, nullptr, 0, nullptr, nullptr, 0),
};

// The pin carries two sets: the dropped-frames set above and g_VideoCompressionPropertySet.
DEFINE_KSPROPERTY_SET_TABLE(kVideoPinPropertySets){
    DEFINE_KSPROPERTY_SET(&PROPSETID_VIDCAP_DROPPEDFRAMES, SIZEOF_ARRAY(kDroppedFramesItems), kDroppedFramesItems,
                          0, nullptr),
    g_VideoCompressionPropertySet,
};

}  // namespace

DEFINE_KSAUTOMATION_TABLE(g_VideoCapturePinAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kVideoPinPropertySets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};
