// Audio capture pin Create and Close: the audio entry, the stream slot and the staging buffer.
#include <cstring>

#include "driver/core/stream_slots.h"
#include "driver/ks/audio_pin_dispatch.h"
#include "driver/ks/dispatch_context.h"
#include "driver/ks/pin_setup.h"
#include "platform/kernel/debug/dbg_print.h"
#include "platform/kernel/wdm.h"

namespace {

constexpr ULONG kVirtualAudioChannel = 8;
constexpr ULONG kMultiInstanceAudioEntries = 4;
constexpr ULONG kMonoChunk = 1024;
constexpr ULONG kStereoChunk = 2048;

bool FirstFreeAudioEntry(const CDevice* device, ULONG* entry) {
  for (ULONG e = 0; e < kMultiInstanceAudioEntries; ++e) {
    if (device->m_pAudioPinTable[e] == nullptr) {
      *entry = e;
      return true;
    }
  }
  return false;
}

// Ten milliseconds of sound; mono and stereo streams travel in fixed chunks.
ULONG ChunkSize(const WAVEFORMATEX& wave) {
  if (wave.nChannels == 1) return kMonoChunk;
  if (wave.nChannels == 2) return kStereoChunk;
  return wave.nAvgBytesPerSec / 100;
}

NTSTATUS CreateLocked(CDevice* device, FilterContext* filter, PKSPIN pin, const WAVEFORMATEX& wave) {
  const bool isVirtual = filter->FilterClass == kFilterClassVirtualAudio;
  ULONG entry = isVirtual ? kVirtualAudioChannel : filter->Channel;
  // The virtual pin keeps its own entry: a hardware entry would hand it the interrupts' audio.
  if (!isVirtual && device->m_nCustomInstancesPossibleProperty != 0 && !FirstFreeAudioEntry(device, &entry)) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (entry >= static_cast<ULONG>(kAudioPinTableSize) || device->m_pAudioPinTable[entry] != nullptr) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }

  auto* context =
      static_cast<AudioPinContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(AudioPinContext), kDeviceTag));
  auto* staging = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, kAudioStagingSize, kDeviceTag));
  if (context == nullptr || staging == nullptr) {
    if (context != nullptr) ExFreePoolWithTag(context, kDeviceTag);
    if (staging != nullptr) ExFreePoolWithTag(staging, kDeviceTag);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  std::memset(static_cast<void*>(context), 0, sizeof *context);
  std::memset(staging, 0, kAudioStagingSize);
  ULONG slot = entry + kAudioSlotFirst;
  InitializeStreamContext(&context->Stream, device, pin, slot);
  context->Channels = wave.nChannels;
  context->BitsPerSample = wave.wBitsPerSample;
  context->SamplesPerSecond = wave.nSamplesPerSec;
  context->ChunkSize = ChunkSize(wave);
  context->Staging = staging;

  pin->Context = context;
  device->m_pAudioPinTable[entry] = pin;
  filter->StreamSlot = slot;
  if (device->m_nCustomAnalogAudioDirectSoundPatchProperty != 0) {
    DbgPrint("[DIRECTSOUND][ %d, %d, %d, %d ]", device->m_nCustomAnalogAudioDirectSoundPatchProperty, wave.nChannels,
             wave.wBitsPerSample, wave.nSamplesPerSec);
  }
  return STATUS_SUCCESS;
}

}  // namespace

bool ReadWaveFormat(const KSDATAFORMAT* Format, WAVEFORMATEX* Wave) {
  if (Format->FormatSize < kWaveFormatExFormatSize) return false;
  std::memcpy(Wave, reinterpret_cast<const UCHAR*>(Format) + sizeof(KSDATAFORMAT), sizeof *Wave);
  return true;
}

NTSTATUS AudioCapturePin_Create(PKSPIN Pin, PIRP) {
  CDevice* device = DeviceOfObject(Pin);
  FilterContext* filter = FilterContextOf(KsPinGetParentFilter(Pin));
  if (device == nullptr || filter == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  WAVEFORMATEX wave;
  if (!ReadWaveFormat(Pin->ConnectionFormat, &wave)) return STATUS_INVALID_PARAMETER;
  PinMutexGuard guard(device);
  return CreateLocked(device, filter, Pin, wave);
}

NTSTATUS AudioCapturePin_Close(PKSPIN Pin, PIRP) {
  CDevice* device = DeviceOfObject(Pin);
  AudioPinContext* context = AudioPinContextOf(Pin);
  if (device == nullptr || context == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  PinMutexGuard guard(device);
  ExFreePoolWithTag(context->Staging, kDeviceTag);
  ULONG entry = context->Stream.StreamSlot - kAudioSlotFirst;
  if (device->m_pAudioPinTable[entry] == Pin) device->m_pAudioPinTable[entry] = nullptr;
  ExFreePoolWithTag(context, kDeviceTag);
  Pin->Context = nullptr;
  return STATUS_SUCCESS;
}

const KSPIN_DISPATCH g_AudioCapturePinDispatch = {AudioCapturePin_Create,
                                                  AudioCapturePin_Close,
                                                  CPCIBaseDevice_QueuePinBuffer,
                                                  nullptr,
                                                  AudioCapturePin_SetDataFormat,
                                                  AudioCapturePin_SetDeviceState,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr};
