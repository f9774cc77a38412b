/*
 * Decides how many bytes each audio block contributes so the stream keeps pace with a clock, and
 * copies out the block's samples. The expected byte count from elapsed 100 ns ticks drives the
 * choice of contribution, and that contribution tells the reader how many samples to produce.
 */
#include "driver/pipeline/audio/audio_block.h"

#include <cstring>

namespace {

constexpr ULONGLONG kBytesPerSecond = 2 * 8000;
constexpr LONGLONG kTicksPerSecond = 10'000'000;

}  // namespace

ULONGLONG TW5864_ExpectedAudioBytes(LONGLONG ReferenceTime, LONGLONG Now) {
  if (Now <= ReferenceTime) return 0;
  // At 16000 bytes per second, 0.5 s (5,000,000 ticks) expects 8000 bytes.
  return static_cast<ULONGLONG>(Now - ReferenceTime) * kBytesPerSecond / kTicksPerSecond;
}

ULONG TW5864_AudioBlockContribution(ULONGLONG StreamBytes, ULONGLONG ExpectedBytes) {
  if (StreamBytes > ExpectedBytes + kAudioBlockNominalBytes) return kAudioBlockNominalBytes - 2;
  if (ExpectedBytes > StreamBytes + kAudioBlockNominalBytes) return kAudioBlockNominalBytes + 2;
  return kAudioBlockNominalBytes;
}

ULONG TW5864_ReadAudioBlock(const UCHAR* Block, ULONG Bytes, SHORT* Samples) {
  const ULONG count = Bytes / 2 < kAudioBlockMostSamples ? Bytes / 2 : kAudioBlockMostSamples;
  const ULONG fresh = count < kAudioBlockSamples ? count : kAudioBlockSamples;
  std::memcpy(Samples, Block, fresh * sizeof(SHORT));
  // Only a 500-byte contribution asks for more than the 249 fresh samples, so the last sample is
  // repeated at most once.
  for (ULONG i = fresh; i < count; ++i) Samples[i] = Samples[fresh - 1];
  return count;
}
