// Video capture pin Create and Close: the stream slot, the pin-table entry and the pin context.
#include <cstdlib>
#include <cstring>

#include "driver/core/stream_slots.h"
#include "driver/ks/dispatch_context.h"
#include "driver/ks/pin_setup.h"
#include "driver/ks/video_format.h"
#include "driver/ks/video_pin_dispatch.h"
#include "driver/ks/video_pin_settings.h"

namespace {

constexpr ULONG kVirtualChannel = 8;
constexpr ULONG kRawSlotsPerChannel = 4;
constexpr ULONG kMultiChannelGroups = 4;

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

// Multi-instance mode hands uncompressed pins a free raw slot: a group of four per channel when
// the card serves several channels that way, else the first four.
bool FirstFreeRawSlot(const CDevice* device, ULONG channel, ULONG* slot) {
  ULONG group = 0;
  if (device->m_nCustomAnalogVideoMultiChannelSupportProperty != 0) {
    group = channel < kMultiChannelGroups ? channel : kMultiChannelGroups - 1;
  }
  for (ULONG s = group * kRawSlotsPerChannel; s < (group + 1) * kRawSlotsPerChannel; ++s) {
    if (device->m_pVideoPinTable[s] == nullptr) {
      *slot = s;
      return true;
    }
  }
  return false;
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
  ULONG channel = isVirtual ? kVirtualChannel : filter->Channel;
  if (!isVirtual && multiInstance && !IsH264Family(video.fourCC) && !FirstFreeRawSlot(device, channel, &channel)) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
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
