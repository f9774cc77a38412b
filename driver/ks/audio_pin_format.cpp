// Audio capture pin SetDataFormat and intersect handler.
#include <algorithm>
#include <cstring>

#include "driver/ks/audio_pin_dispatch.h"
#include "driver/ks/dispatch_context.h"
#include "driver/ks/pin_setup.h"

namespace {

// Passed to InstallPinFraming each time SetDataFormat accepts a format: 32 frames of 65536 bytes.
constexpr ULONG kAudioFrames = 32;
constexpr ULONG kAudioFrameSize = 65536;

bool SameTypes(const KSDATAFORMAT& a, const KSDATARANGE& b) {
  return a.MajorFormat == b.MajorFormat && a.SubFormat == b.SubFormat && a.Specifier == b.Specifier;
}

// Copies the fixed-size audio range only when FormatSize covers it, so a range that carries just
// the bare header is rejected instead of being read as an audio range.
bool ReadAudioRange(const KSDATARANGE* range, KSDATARANGE_AUDIO* audio) {
  if (range->FormatSize < sizeof(KSDATARANGE_AUDIO)) return false;
  std::memcpy(audio, range, sizeof *audio);
  return true;
}

bool Within(ULONG value, ULONG minimum, ULONG maximum) { return value >= minimum && value <= maximum; }

// The channel count must equal the range's MaximumChannels exactly, while rate and bit depth only
// need to lie within inclusive bounds. For example, a 16-bit 48000 Hz stereo format fits a range
// of 2 channels, 48000..48000 Hz and 16..16 bits; the same format in mono does not.
bool FormatFitsRange(const KSDATAFORMAT& format, const KSDATARANGE* range) {
  WAVEFORMATEX wave;
  KSDATARANGE_AUDIO audio;
  if (!SameTypes(format, *range) || !ReadWaveFormat(&format, &wave) || !ReadAudioRange(range, &audio)) return false;
  return wave.nChannels == audio.MaximumChannels &&
         Within(wave.nSamplesPerSec, audio.MinimumSampleFrequency, audio.MaximumSampleFrequency) &&
         Within(wave.wBitsPerSample, audio.MinimumBitsPerSample, audio.MaximumBitsPerSample);
}

// Two inclusive intervals overlap when each starts no later than the other ends. For example,
// [8000,16000] and [16000,48000] overlap at 16000.
bool Overlap(ULONG minA, ULONG maxA, ULONG minB, ULONG maxB) { return minA <= maxB && minB <= maxA; }

// Both ranges must have the same FormatSize, and the caller may not ask for more channels than the
// pin offers. On success, a and b hold the two audio ranges for WriteWaveFormat.
bool RangesIntersect(const KSDATARANGE* caller, const KSDATARANGE* pin, KSDATARANGE_AUDIO* a, KSDATARANGE_AUDIO* b) {
  if (!SameTypes(*caller, *pin) || caller->FormatSize != pin->FormatSize) return false;
  if (!ReadAudioRange(caller, a) || !ReadAudioRange(pin, b)) return false;
  return a->MaximumChannels <= b->MaximumChannels &&
         Overlap(a->MinimumSampleFrequency, a->MaximumSampleFrequency, b->MinimumSampleFrequency,
                 b->MaximumSampleFrequency) &&
         Overlap(a->MinimumBitsPerSample, a->MaximumBitsPerSample, b->MinimumBitsPerSample, b->MaximumBitsPerSample);
}

// Each field takes the smaller of the two maxima. Because RangesIntersect has checked the overlap,
// that value is never below either minimum, so it lies in both ranges. For example, 2 channels at
// 16 bits and 48000 Hz give nBlockAlign 4 and nAvgBytesPerSec 192000. Data receives the pin's
// header, with size fields rewritten, followed by the WAVEFORMATEX.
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

// The checks run in order: device, then state, then fit. The format tested is the pin's
// ConnectionFormat against the given range. The stream restart is marked only when the framing
// install succeeded and the pin has its own context.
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
  // A zero-length buffer is a size query: DataSize is already set, so the caller learns how much
  // to supply.
  if (DataBufferSize == 0) return STATUS_BUFFER_OVERFLOW;
  // A non-empty buffer that is too short is an error rather than a size query.
  if (DataBufferSize < kWaveFormatExFormatSize) return STATUS_BUFFER_TOO_SMALL;
  WriteWaveFormat(MatchingDataRange, caller, pin, Data);
  return STATUS_SUCCESS;
}
