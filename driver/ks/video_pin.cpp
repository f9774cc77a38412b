// The video capture pin, one kernel-streaming object in one file: Create and Close, SetDataFormat,
// SetDeviceState, and the dropped-frames property of its automation table.
#include <cstdlib>
#include <cstring>

#include "driver/core/device.h"
#include "driver/core/stream_slots.h"
#include "driver/hw/board.h"
#include "driver/ks/dispatch_context.h"
#include "driver/ks/pin_setup.h"
#include "driver/ks/standard_property_sets.h"
#include "driver/ks/video_format.h"
#include "driver/ks/video_pin_dispatch.h"
#include "driver/ks/video_pin_settings.h"

// Create and Close: the stream slot, the pin-table entry and the pin context.
namespace {

constexpr ULONG kVirtualChannel = 8;

struct NegotiatedVideo {
  LONG width;
  LONG height;  // rows, whatever the orientation
  bool topDown;
  WORD bitCount;
  DWORD fourCC;
  LONGLONG avgTimePerFrame;
};

bool ReadNegotiatedVideo(const KSDATAFORMAT* format, NegotiatedVideo* video) {
  VideoFields fields;
  if (!ReadFormatVideoFields(format, &fields)) return false;
  if (fields.Bitmap.biWidth <= 0 || fields.Bitmap.biHeight == 0) return false;
  video->width = fields.Bitmap.biWidth;
  video->height = std::abs(fields.Bitmap.biHeight);
  video->topDown = fields.Bitmap.biHeight < 0;
  video->bitCount = EffectiveBitCount(fields.Bitmap);
  video->fourCC = fields.Bitmap.biCompression;
  video->avgTimePerFrame = fields.AvgTimePerFrame;
  return true;
}

// One uncompressed, one main H.264 and one secondary H.264 stream per channel.
ULONG VideoStreamSlot(ULONG channel, const NegotiatedVideo& video) {
  if (video.bitCount == 24 && video.fourCC == kFourCCH264) return channel + kMainH264SlotFirst;
  if (video.bitCount == 24 && video.fourCC == kFourCCX264) return channel + kSubH264SlotFirst;
  return channel;
}

void FillVideoPinContext(VideoPinContext* context, const NegotiatedVideo& video) {
  ULONG pixels = static_cast<ULONG>(video.width) * static_cast<ULONG>(video.height);
  context->Width = video.width;
  context->Height = video.height;
  context->TopDown = video.topDown;
  context->BitCount = video.bitCount;
  context->FourCC = video.fourCC;
  context->Stride = video.width;
  context->WorkingSize = pixels * 2;
  context->WorkingSizePadded = context->WorkingSize + 32;
  context->FrameSize = pixels * video.bitCount / 8;
  context->AvgTimePerFrame = video.avgTimePerFrame;
}

// The pin-table entry of a stream: the virtual video pin has one of its own, whatever its format,
// so it never shares a hardware slot (whose interrupts would treat it as theirs).
PKSPIN* PinEntryOf(CDevice* device, ULONG slot) {
  if (slot == kVirtualVideoStream) return &device->m_pVirtualVideoPin;
  return slot < static_cast<ULONG>(kVideoPinTableSize) ? &device->m_pVideoPinTable[slot] : nullptr;
}

NTSTATUS CreateLocked(CDevice* device, FilterContext* filter, PKSPIN pin, const NegotiatedVideo& video) {
  bool multiInstance = device->m_nCustomInstancesPossibleProperty != 0;
  const bool isVirtual = filter->FilterClass == kFilterClassVirtualVideo;
  // Every raw slot of this board is one input's preview engine: a pin handed another free slot
  // in multi-instance mode would deliver another input's pictures (or, with the multi-channel
  // switch, sit in an H.264 slot). So a pin keeps its own input's slot in that mode too.
  ULONG channel = isVirtual ? kVirtualChannel : filter->Channel;
  ULONG slot = isVirtual ? kVirtualVideoStream : VideoStreamSlot(channel, video);
  PKSPIN* entry = PinEntryOf(device, slot);
  if (entry == nullptr || *entry != nullptr) return STATUS_INSUFFICIENT_RESOURCES;

  auto* context =
      static_cast<VideoPinContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(VideoPinContext), kDeviceTag));
  auto* lineBuffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, kLineBufferSize, kDeviceTag));
  if (context == nullptr || lineBuffer == nullptr) {
    if (context != nullptr) ExFreePoolWithTag(context, kDeviceTag);
    if (lineBuffer != nullptr) ExFreePoolWithTag(lineBuffer, kDeviceTag);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  std::memset(static_cast<void*>(context), 0, sizeof *context);
  InitializeStreamContext(&context->Stream, device, pin, slot);
  FillVideoPinContext(context, video);
  context->LineBuffer = lineBuffer;

  pin->Context = context;
  pin->StreamHeaderSize = kVideoStreamHeaderSize;
  *entry = pin;
  filter->StreamSlot = slot;
  device->m_nCustomCloneFiltersStreamTypeProperty = slot;

  ResetChannelSwitchingSettings(device, video.width, video.height, multiInstance);
  PublishVideoStreamSettings(device, channel, video.fourCC, video.width, video.height, video.avgTimePerFrame);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS VideoCapturePin_Create(PKSPIN Pin, PIRP) {
  CDevice* device = DeviceOfObject(Pin);
  FilterContext* filter = FilterContextOf(KsPinGetParentFilter(Pin));
  if (device == nullptr || filter == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  NegotiatedVideo video;
  if (!ReadNegotiatedVideo(Pin->ConnectionFormat, &video)) return STATUS_INVALID_PARAMETER;
  PinMutexGuard guard(device);
  return CreateLocked(device, filter, Pin, video);
}

NTSTATUS VideoCapturePin_Close(PKSPIN Pin, PIRP) {
  CDevice* device = DeviceOfObject(Pin);
  VideoPinContext* context = VideoPinContextOf(Pin);
  if (device == nullptr || context == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  PinMutexGuard guard(device);
  ExFreePoolWithTag(context->LineBuffer, kDeviceTag);
  // The pipeline's working buffers come from its own allocations.
  for (PVOID buffer : context->WorkingBuffers) {
    if (buffer != nullptr) ExFreePool(buffer);
  }
  PKSPIN* entry = PinEntryOf(device, context->Stream.StreamSlot);
  if (entry != nullptr && *entry == Pin) *entry = nullptr;
  ExFreePoolWithTag(context, kDeviceTag);
  Pin->Context = nullptr;
  return STATUS_SUCCESS;
}

const KSPIN_DISPATCH g_VideoCapturePinDispatch = {VideoCapturePin_Create,
                                                  VideoCapturePin_Close,
                                                  CPCIBaseDevice_QueuePinBuffer,
                                                  nullptr,
                                                  VideoCapturePin_SetDataFormat,
                                                  VideoCapturePin_SetDeviceState,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr};

// Video capture pin SetDataFormat: the format check and framing of a stopped pin, and the
// stride-only change of a streaming one.
namespace {

constexpr ULONG kDefaultPreviewFrames = 10;
constexpr ULONG kDefaultEncoderFrames = 16;

bool SameRect(const RECT& rect, LONG right, LONG bottom) {
  return rect.left == 0 && rect.top == 0 && rect.right == right && rect.bottom == bottom;
}

// A streaming pin may only take a wider buffer for the same picture: the new width becomes the
// stride when both rectangles still frame the current picture.
void ApplyDynamicChange(VideoPinContext* context, const VideoFields& format) {
  if (format.Bitmap.biWidth >= context->Width && SameRect(format.Source, context->Width, context->Height) &&
      SameRect(format.Target, context->Width, context->Height)) {
    context->Stride = format.Bitmap.biWidth;
  }
  if (format.Bitmap.biHeight < 0) context->TopDown = TRUE;
  MarkStreamRestart(&context->Stream);
}

bool SameTypes(const KSDATAFORMAT& format, const KSDATARANGE& range) {
  return format.MajorFormat == range.MajorFormat && format.SubFormat == range.SubFormat &&
         format.Specifier == range.Specifier;
}

// The slowest rate the frame-rate settings express is one frame per 1000 s; a longer (or a
// negative) frame duration is no rate the pin can stream, and would carry the presentation times
// past their range.
constexpr LONGLONG kLongestFrameDuration = 10'000'000'000LL;

bool FormatFitsRange(const KSDATAFORMAT& format, const KSDATARANGE& range, VideoFields* fields) {
  VideoFields wanted;
  if (!SameTypes(format, range) || !ReadFormatVideoFields(&format, fields) || !ReadRangeVideoFields(&range, &wanted)) {
    return false;
  }
  const KS_BITMAPINFOHEADER& a = fields->Bitmap;
  const KS_BITMAPINFOHEADER& b = wanted.Bitmap;
  if (a.biWidth != b.biWidth || a.biHeight != b.biHeight || a.biCompression != b.biCompression) return false;
  // The bit count chooses the stream (12: pictures, 24: an encoder stream), so it must be the
  // range's: an 'H264' format of 12 bits would take the preview slot and deliver raw pictures.
  if (EffectiveBitCount(a) != EffectiveBitCount(b)) return false;
  bool checksImageSize = fields->Specifier != VideoSpecifier::kMpeg2Video;
  if (checksImageSize && a.biSizeImage != b.biSizeImage) return false;
  if (fields->AvgTimePerFrame < 0 || fields->AvgTimePerFrame > kLongestFrameDuration) return false;
  return wanted.AvgTimePerFrame != 0;
}

ULONG SettingOr(ULONG setting, ULONG fallback) {
  ULONG value = setting & kSettingValueMask;
  return value != 0 ? value : fallback;
}

}  // namespace

NTSTATUS VideoCapturePin_SetDataFormat(PKSPIN Pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM, const KSDATARANGE* DataRange,
                                       const KSATTRIBUTE_LIST*) {
  CDevice* device = DeviceOfObject(Pin);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  bool created = PinHasOwnContext(Pin);

  if (Pin->DeviceState != KSSTATE_STOP) {
    VideoFields format;
    if (created && ReadFormatVideoFields(Pin->ConnectionFormat, &format)) {
      ApplyDynamicChange(VideoPinContextOf(Pin), format);
    }
    return STATUS_INVALID_DEVICE_STATE;
  }

  VideoFields format;
  if (!FormatFitsRange(*Pin->ConnectionFormat, *DataRange, &format)) return STATUS_NO_MATCH;
  ULONG frames = SettingOr(device->m_nCustomAnalogVideoQueueBufferSizeProperty, kDefaultPreviewFrames);
  ULONG frameSize = format.Bitmap.biSizeImage;
  if (format.Bitmap.biCompression != 0 && EffectiveBitCount(format.Bitmap) == 24) {
    ULONG rows = static_cast<ULONG>(format.Bitmap.biHeight < 0 ? -format.Bitmap.biHeight : format.Bitmap.biHeight);
    frameSize = static_cast<ULONG>(format.Bitmap.biWidth) * rows * 3 / 2;
    frames = SettingOr(device->m_nCustomEncoderVideoQueueBufferSizeProperty, kDefaultEncoderFrames);
  }
  NTSTATUS status = InstallPinFraming(Pin, frames, frameSize);
  if (NT_SUCCESS(status) && created) MarkStreamRestart(&VideoPinContextOf(Pin)->Stream);
  return status;
}

// Video capture pin SetDeviceState: the stream follows the pin through the card's slot machinery,
// then the pin's own counters restart as the state table says.
namespace {

bool EntersPauseFromIdle(KSSTATE to, KSSTATE from) {
  return to == KSSTATE_PAUSE && (from == KSSTATE_STOP || from == KSSTATE_ACQUIRE);
}

}  // namespace

NTSTATUS VideoCapturePin_SetDeviceState(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState) {
  NTSTATUS status = CPCIBaseDevice_OnPinStateChange(Pin, ToState, FromState);
  if (!NT_SUCCESS(status)) return status;
  StreamContext* stream = &VideoPinContextOf(Pin)->Stream;
  // The picture number, drop count and restart flag move under the deferred-call lock.
  KIRQL irql;
  KeAcquireSpinLock(&stream->Device->m_DpcLock, &irql);
  if (ToState != KSSTATE_RUN) {
    std::memset(&stream->Statistics, 0, sizeof stream->Statistics);
    stream->Statistics.FirstFrame = TRUE;
  }
  if (EntersPauseFromIdle(ToState, FromState)) {
    stream->PictureCount = 0;
    stream->DropCount = 0;
  }
  stream->RestartFlag = 1;
  KeReleaseSpinLock(&stream->Device->m_DpcLock, irql);
  return status;
}

// The video capture pin's automation: the dropped-frames property and the compression set, which
// the pin answers as its filter does.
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
  Irp->IoStatus.Information = sizeof *Data;
  return STATUS_SUCCESS;
}

namespace {

DEFINE_KSPROPERTY_TABLE(kDroppedFramesItems){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_DROPPEDFRAMES_CURRENT, VideoCapturePin_GetDroppedFrames,
                           sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S), sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S),
                           nullptr, nullptr, 0, nullptr, nullptr, 0),
};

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
