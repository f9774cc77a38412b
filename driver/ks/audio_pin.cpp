// The audio capture pin, one kernel-streaming object in one file: Create and Close, SetDataFormat
// with its intersect handler, and SetDeviceState.
#include <algorithm>
#include <cstring>

#include "driver/core/stream_slots.h"
#include "driver/ks/audio_pin_dispatch.h"
#include "driver/ks/dispatch_context.h"
#include "driver/ks/pin_setup.h"
#include "platform/kernel/wdm.h"

// Create and Close: the audio entry, the stream slot and the staging buffer.
namespace {

// The pin-table entry the virtual-audio pin takes instead of its filter's channel.
constexpr ULONG kVirtualAudioChannel = 8;
constexpr ULONG kMonoChunk = 1024;
constexpr ULONG kStereoChunk = 2048;

// Ten milliseconds of sound; mono and stereo streams travel in fixed chunks.
ULONG ChunkSize(const WAVEFORMATEX& wave) {
  if (wave.nChannels == 1) return kMonoChunk;
  if (wave.nChannels == 2) return kStereoChunk;
  return wave.nAvgBytesPerSec / 100;
}

// This runs under the pin mutex. It fails with STATUS_INSUFFICIENT_RESOURCES when the entry lies
// outside the table or is already owned, so each entry has at most one pin. If either allocation
// fails, both are freed. The stream slot is entry + kAudioSlotFirst, which is how Close recovers
// the entry.
NTSTATUS CreateLocked(CDevice* device, FilterContext* filter, PKSPIN pin, const WAVEFORMATEX& wave) {
  const bool isVirtual = filter->FilterClass == kFilterClassVirtualAudio;
  // Every hardware entry is one input's audio engine, so a pin keeps its own input's entry, in
  // multi-instance mode too (another free entry would deliver another input's sound); the virtual
  // pin keeps its own entry: a hardware entry would hand it the interrupts' audio.
  ULONG entry = isVirtual ? kVirtualAudioChannel : filter->Channel;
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
  // Zeroing starts the sample counters and the virtual fill level at 0.
  std::memset(static_cast<void*>(context), 0, sizeof *context);
  std::memset(staging, 0, kAudioStagingSize);
  ULONG slot = entry + kAudioSlotFirst;
  InitializeStreamContext(&context->Stream, device, pin, slot);
  context->Channels = wave.nChannels;
  context->BitsPerSample = wave.wBitsPerSample;
  context->SamplesPerSecond = wave.nSamplesPerSec;
  context->ChunkSize = ChunkSize(wave);
  context->Staging = staging;

  // The pin, the table and the filter are updated only after every allocation has succeeded, so a
  // failed create leaves them unchanged.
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

// The WAVEFORMATEX sits right after the KSDATAFORMAT header; formats shorter than
// kWaveFormatExFormatSize are rejected.
bool ReadWaveFormat(const KSDATAFORMAT* Format, WAVEFORMATEX* Wave) {
  if (Format->FormatSize < kWaveFormatExFormatSize) return false;
  std::memcpy(Wave, reinterpret_cast<const UCHAR*>(Format) + sizeof(KSDATAFORMAT), sizeof *Wave);
  return true;
}

// A format too short for a WAVEFORMATEX fails with STATUS_INVALID_PARAMETER before the mutex is
// taken or the table is touched.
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
  // The entry is cleared only while it still names this pin, so the table keeps any other owner of
  // that entry.
  if (device->m_pAudioPinTable[entry] == Pin) device->m_pAudioPinTable[entry] = nullptr;
  ExFreePoolWithTag(context, kDeviceTag);
  // The pin no longer refers to the freed context.
  Pin->Context = nullptr;
  return STATUS_SUCCESS;
}

// Buffers go to the shared CPCIBaseDevice_QueuePinBuffer; the pin has no reset, connect,
// disconnect, clock or allocator handler.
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

// Audio capture pin SetDataFormat and intersect handler.
namespace {

// The framing SetDataFormat installs: 32 frames of 64 KiB each.
constexpr ULONG kAudioFrames = 32;
constexpr ULONG kAudioFrameSize = 65536;

bool SameTypes(const KSDATAFORMAT& a, const KSDATARANGE& b) {
  return a.MajorFormat == b.MajorFormat && a.SubFormat == b.SubFormat && a.Specifier == b.Specifier;
}

bool ReadAudioRange(const KSDATARANGE* range, KSDATARANGE_AUDIO* audio) {
  if (range->FormatSize < sizeof(KSDATARANGE_AUDIO)) return false;
  std::memcpy(audio, range, sizeof *audio);
  return true;
}

bool Within(ULONG value, ULONG minimum, ULONG maximum) { return value >= minimum && value <= maximum; }

// The channel count must equal the range's maximum exactly, while rate and bit depth only need to
// lie within the bounds. A 2-channel, 48000 Hz, 16-bit format fits a range of 2 channels,
// 8000-48000 Hz and 16 bits; a mono format does not.
bool FormatFitsRange(const KSDATAFORMAT& format, const KSDATARANGE* range) {
  WAVEFORMATEX wave;
  KSDATARANGE_AUDIO audio;
  if (!SameTypes(format, *range) || !ReadWaveFormat(&format, &wave) || !ReadAudioRange(range, &audio)) return false;
  return wave.nChannels == audio.MaximumChannels &&
         Within(wave.nSamplesPerSec, audio.MinimumSampleFrequency, audio.MaximumSampleFrequency) &&
         Within(wave.wBitsPerSample, audio.MinimumBitsPerSample, audio.MaximumBitsPerSample);
}

// Closed intervals overlap when each starts no later than the other ends, so [8000, 48000] and
// [48000, 96000] overlap at 48000.
bool Overlap(ULONG minA, ULONG maxA, ULONG minB, ULONG maxB) { return minA <= maxB && minB <= maxA; }

// The type GUIDs and FormatSize must match exactly, and the caller may not ask for more channels
// than the pin offers.
bool RangesIntersect(const KSDATARANGE* caller, const KSDATARANGE* pin, KSDATARANGE_AUDIO* a, KSDATARANGE_AUDIO* b) {
  if (!SameTypes(*caller, *pin) || caller->FormatSize != pin->FormatSize) return false;
  if (!ReadAudioRange(caller, a) || !ReadAudioRange(pin, b)) return false;
  return a->MaximumChannels <= b->MaximumChannels &&
         Overlap(a->MinimumSampleFrequency, a->MaximumSampleFrequency, b->MinimumSampleFrequency,
                 b->MaximumSampleFrequency) &&
         Overlap(a->MinimumBitsPerSample, a->MaximumBitsPerSample, b->MinimumBitsPerSample, b->MaximumBitsPerSample);
}

// Each field takes the smaller of the two maxima. A caller range of 2 channels, 44100 Hz, 16 bits
// against a pin range of 2 channels, 48000 Hz, 24 bits gives 2 channels, 44100 Hz, 16 bits, a
// block align of 4 and 176400 bytes per second. The header is copied from the pin's range, with
// its size fields overwritten.
void WriteWaveFormat(const KSDATARANGE* pin, const KSDATARANGE_AUDIO& a, const KSDATARANGE_AUDIO& b, PVOID data) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = static_cast<WORD>(std::min(a.MaximumChannels, b.MaximumChannels));
  wave.nSamplesPerSec = std::min(a.MaximumSampleFrequency, b.MaximumSampleFrequency);
  wave.wBitsPerSample = static_cast<WORD>(std::min(a.MaximumBitsPerSample, b.MaximumBitsPerSample));
  wave.nBlockAlign = static_cast<WORD>(wave.wBitsPerSample * wave.nChannels / 8);
  wave.nAvgBytesPerSec = wave.nBlockAlign * wave.nSamplesPerSec;
  wave.cbSize = 0;
  KSDATAFORMAT header;
  std::memcpy(&header, pin, sizeof header);
  header.FormatSize = kWaveFormatExFormatSize;
  header.SampleSize = wave.nBlockAlign;
  std::memcpy(data, &header, sizeof header);
  std::memcpy(static_cast<UCHAR*>(data) + sizeof header, &wave, sizeof wave);
}

}  // namespace

// Only a stopped pin takes a new format. The connection format must fit the range the pin matched,
// and after the framing is installed the stream is marked for restart when the pin has its own
// context.
NTSTATUS AudioCapturePin_SetDataFormat(PKSPIN Pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM, const KSDATARANGE* DataRange,
                                       const KSATTRIBUTE_LIST*) {
  if (DeviceOfObject(Pin) == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  if (Pin->DeviceState != KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
  if (!FormatFitsRange(*Pin->ConnectionFormat, DataRange)) return STATUS_NO_MATCH;
  NTSTATUS status = InstallPinFraming(Pin, kAudioFrames, kAudioFrameSize);
  if (NT_SUCCESS(status) && PinHasOwnContext(Pin)) MarkStreamRestart(&AudioPinContextOf(Pin)->Stream);
  return status;
}

NTSTATUS AudioCapturePin_IntersectHandler(PVOID, PIRP, PKSP_PIN, PKSDATARANGE DataRange,
                                          PKSDATARANGE MatchingDataRange, ULONG DataBufferSize, PVOID Data,
                                          PULONG DataSize) {
  KSDATARANGE_AUDIO caller, pin;
  if (!RangesIntersect(DataRange, MatchingDataRange, &caller, &pin)) return STATUS_NO_MATCH;
  *DataSize = kWaveFormatExFormatSize;
  if (DataBufferSize == 0) return STATUS_BUFFER_OVERFLOW;
  if (DataBufferSize < kWaveFormatExFormatSize) return STATUS_BUFFER_TOO_SMALL;
  WriteWaveFormat(MatchingDataRange, caller, pin, Data);
  return STATUS_SUCCESS;
}

// Audio capture pin SetDeviceState: the stream follows the pin through the card's slot machinery,
// then the pin's and the card's audio counters restart as the state table says.
NTSTATUS AudioCapturePin_SetDeviceState(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState) {
  // The shared state change runs first, and its failure leaves the counters unchanged. The rest
  // runs under m_DpcLock, so code holding that lock sees all the counters reset together.
  NTSTATUS status = CPCIBaseDevice_OnPinStateChange(Pin, ToState, FromState);
  if (!NT_SUCCESS(status)) return status;
  AudioPinContext* context = AudioPinContextOf(Pin);
  StreamContext* stream = &context->Stream;
  CDevice* device = stream->Device;
  KIRQL irql;
  KeAcquireSpinLock(&device->m_DpcLock, &irql);
  // Every state except run clears the statistics, marks the next frame as the first and zeroes the
  // card-wide output counters.
  if (ToState != KSSTATE_RUN) {
    std::memset(&stream->Statistics, 0, sizeof stream->Statistics);
    stream->Statistics.FirstFrame = TRUE;
    device->m_nCustomAnalogAudioTotalOutputFrames = 0;
    device->m_nCustomAnalogAudioTotalOutputBytes = 0;
  }
  // The sample counters reset only on the way into pause from stop or acquire; run to pause keeps
  // them.
  if (ToState == KSSTATE_PAUSE && (FromState == KSSTATE_STOP || FromState == KSSTATE_ACQUIRE)) {
    context->SampleCounters[0] = 0;
    context->SampleCounters[1] = 0;
  }
  // The stop's flush returned a partly filled buffer: the next stream starts on an empty one.
  if (ToState == KSSTATE_STOP) context->VirtualFillLevel = 0;
  // Every state change, including the one into run, sets the restart flag.
  stream->RestartFlag = 1;
  KeReleaseSpinLock(&device->m_DpcLock, irql);
  return status;
}
