/*
 * Turns 16-bit stereo blocks from the virtual audio source into the pin's format and stamps each
 * filled buffer. The source rate comes from the spacing of full-size blocks, falling back to the
 * configured rate and then to 48 kHz. Each block is then silenced, run through the general PCM
 * converter, averaged down or copied. The stamps read the stream's clock, add a 120 ms lead, and
 * step the shared timeline by the buffer's duration.
 */
#include "driver/pipeline/virtual/virtual_audio_fill.h"

#include <algorithm>
#include <cstring>

#include "driver/pipeline/preview/presentation_time.h"
#include "driver/pipeline/virtual/virtual_rate.h"
#include "driver/primitives/convert_pcm.h"

namespace {

constexpr ULONG kSourceChannels = 2;
constexpr ULONG kSourceBits = 16;
constexpr ULONG kSourceFrameBytes = 4;
constexpr ULONG kDefaultSourceRate = 48000;
constexpr LONGLONG kAudioLead = 1'200'000;  // 120 ms
constexpr ULONGLONG kFractionUnit = 100'000'000;
constexpr PresentationTimeRules kVirtualAudioRules = {0, 5, 1'000'000, FALSE, FALSE};

bool IsStereo16(const AudioPinContext* pin) { return pin->Channels == 2 && pin->BitsPerSample == 16; }

// 48 kHz down to an integer fraction: each output frame is the mean of a group of source frames;
// 32 kHz takes one frame, then the mean of the next two.
ULONG Decimate(const UCHAR* block, ULONG frames, ULONG pinRate, PUCHAR out, ULONG capacity) {
  auto sample = [block](ULONG frame, ULONG channel) {
    SHORT value;
    std::memcpy(&value, block + frame * kSourceFrameBytes + channel * 2, sizeof value);
    return static_cast<LONG>(value);
  };
  ULONG written = 0;
  auto put = [&](LONG left, LONG right) {
    if (written + kSourceFrameBytes > capacity) return;
    const SHORT values[2] = {static_cast<SHORT>(left), static_cast<SHORT>(right)};
    std::memcpy(out + written, values, sizeof values);
    written += kSourceFrameBytes;
  };
  if (pinRate == 32000) {
    for (ULONG f = 0; f + 3 <= frames; f += 3) {
      put(sample(f, 0), sample(f, 1));
      put((sample(f + 1, 0) + sample(f + 2, 0)) / 2, (sample(f + 1, 1) + sample(f + 2, 1)) / 2);
    }
    return written;
  }
  const ULONG group = kDefaultSourceRate / pinRate;
  for (ULONG f = 0; f + group <= frames; f += group) {
    LONG left = 0;
    LONG right = 0;
    for (ULONG k = 0; k < group; ++k) {
      left += sample(f + k, 0);
      right += sample(f + k, 1);
    }
    put(left / static_cast<LONG>(group), right / static_cast<LONG>(group));
  }
  return written;
}

bool Decimates(ULONG sourceRate, ULONG pinRate) {
  return sourceRate == kDefaultSourceRate &&
         (pinRate == 32000 || pinRate == 24000 || pinRate == 16000 || pinRate == 8000);
}

// The first call only sizes the output. A zero size, too little room or a failed conversion drops
// the whole block and returns 0.
ULONG Convert(const AudioPinContext* pin, const UCHAR* block, ULONG bytes, ULONG sourceRate, PUCHAR out,
              ULONG capacity) {
  ULONG needed = 0;
  TW5864_ConvertPcm(block, bytes, kSourceChannels, kSourceBits, sourceRate, nullptr, &needed, pin->Channels,
                    pin->BitsPerSample, pin->SamplesPerSecond);
  if (needed == 0 || needed > capacity) return 0;
  ULONG written = needed;
  if (!TW5864_ConvertPcm(block, bytes, kSourceChannels, kSourceBits, sourceRate, out, &written, pin->Channels,
                         pin->BitsPerSample, pin->SamplesPerSecond)) {
    return 0;
  }
  return written;
}

// The step of a buffer of `bytes` at the pin's rate, with the fraction of 100 ns it leaves.
FrameStep StepOf(const AudioPinContext* pin, ULONG bytes) {
  // Both values are clamped to 1 so that an unset format cannot divide by zero.
  const ULONG frameBytes = std::max<ULONG>(1, pin->Channels * pin->BitsPerSample / 8);
  const ULONG rate = std::max<ULONG>(1, pin->SamplesPerSecond);
  const ULONGLONG frames = bytes / frameBytes;
  // Example: 1000 bytes of 44.1 kHz 16-bit stereo are 250 frames, giving a step of 56689 units of
  // 100 ns and a fraction of 34240362 parts in 10^8.
  const ULONGLONG exact = frames * 10'000'000ULL * kFractionUnit / rate;
  const ULONGLONG step = frames * 10'000'000ULL / rate;
  return {static_cast<LONGLONG>(step), exact - step * kFractionUnit};
}

}  // namespace

ULONG TW5864_VirtualAudioSourceRate(AudioPinContext* Pin, LONGLONG Now, ULONG BlockBytes, ULONG Configured) {
  // Only full-size blocks time the source. The first such block just records its time, and an
  // estimate of 0 keeps the last rate.
  if (BlockBytes == kVirtualAudioBlockBytes) {
    if (Pin->VirtualLastBlockTime != 0) {
      const ULONG detected = TW5864_EstimateVirtualSampleRate(Now - Pin->VirtualLastBlockTime);
      if (detected != 0) Pin->VirtualSourceRate = detected;
    }
    Pin->VirtualLastBlockTime = Now;
  }
  if (Pin->VirtualSourceRate != 0) return Pin->VirtualSourceRate;
  return Configured != 0 ? Configured : kDefaultSourceRate;
}

ULONG TW5864_ConvertVirtualAudioBlock(const AudioPinContext* Pin, const UCHAR* Block, ULONG Bytes, ULONG SourceRate,
                                      BOOLEAN VariantC, PUCHAR Out, ULONG OutCapacity) {
  // Only whole 4-byte source frames are used. With no block, the output is silence as long as the
  // source bytes.
  Bytes -= Bytes % kSourceFrameBytes;
  if (Block == nullptr) {
    const ULONG silence = std::min(Bytes, OutCapacity);
    std::memset(Out, 0, silence);
    return silence;
  }
  const ULONG pinRate = Pin->SamplesPerSecond;
  // Order matters here. A pin that is not 16-bit stereo, or variant C with differing rates, goes
  // through the converter. Otherwise 48 kHz is averaged down to 32, 24, 16 or 8 kHz, and anything
  // else is copied as it is.
  if (!IsStereo16(Pin) || (VariantC && SourceRate != pinRate)) {
    return Convert(Pin, Block, Bytes, SourceRate, Out, OutCapacity);
  }
  if (!VariantC && Decimates(SourceRate, pinRate)) {
    return Decimate(Block, Bytes / kSourceFrameBytes, pinRate, Out, OutCapacity);
  }
  const ULONG copied = std::min(Bytes, OutCapacity);
  std::memcpy(Out, Block, copied);
  return copied;
}

void TW5864_FillVirtualAudioFrame(AudioPinContext* Pin, ULONG DataUsed, PKSSTREAM_HEADER Header) {
  StreamContext& stream = Pin->Stream;
  Header->OptionsFlags = 0;
  // The flag left by a flush marks only the next buffer.
  if (stream.DiscontinuityPending) {
    Header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
    stream.DiscontinuityPending = FALSE;
  }
  Header->PresentationTime.Numerator = 1;
  Header->PresentationTime.Denominator = 1;
  Header->DataUsed = DataUsed;
  // Without a clock, the time and duration are zero and their valid flags stay clear.
  if (stream.Clock == nullptr) {
    Header->PresentationTime.Time = 0;
    Header->Duration = 0;
    return;
  }
  Header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
  const LONGLONG now = stream.Clock->GetTime() + kAudioLead;
  const PresentationStamp stamp =
      TW5864_NextPresentationTime(stream.Timing, now, StepOf(Pin, DataUsed), 0, kVirtualAudioRules);
  Header->PresentationTime.Time = stamp.Time;
  Header->Duration = stamp.Duration;
}
