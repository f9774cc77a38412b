#pragma once

// Frame, field and audio-block times on an absolute schedule from the machine's boot: event n
// happens at ceil(n * period), so no error accumulates and the source frame seen at the n-th
// frame boundary is exactly frame n.

#include <cstdint>

#include "sim/clock.h"
#include "sim/tw5864/sources/source_limits.h"

namespace sim::tw5864 {

// A period of numerator / denominator clock ticks.
struct Period {
  std::int64_t numerator;
  std::int64_t denominator;

  SimTime TimeOf(std::int64_t index) const {
    return static_cast<SimTime>((static_cast<__int128>(index) * numerator + denominator - 1) / denominator);
  }
  // The index of the last event at or before `time`.
  std::int64_t IndexAt(SimTime time) const {
    return static_cast<std::int64_t>(static_cast<__int128>(time) * denominator / numerator);
  }
  // The first index whose time is after `time`.
  std::int64_t IndexAfter(SimTime time) const {
    std::int64_t index = IndexAt(time);
    while (TimeOf(index) <= time) ++index;
    return index;
  }
};

constexpr Period FramePeriod(LineStandard standard) {
  // 1001/30000 s or 1/25 s in 100 ns ticks.
  return standard == LineStandard::k525 ? Period{1001 * kTicksPerSecond, 30000} : Period{kTicksPerSecond, 25};
}
constexpr Period FieldPeriod(LineStandard standard) {
  return standard == LineStandard::k525 ? Period{1001 * kTicksPerSecond, 60000} : Period{kTicksPerSecond, 50};
}
// Frames in the 30-bit schedule masks' "second".
constexpr int FramesPerMaskCycle(LineStandard standard) { return standard == LineStandard::k525 ? 30 : 25; }

inline constexpr int kAudioSamplesPerBlock = 249;
inline constexpr int kAudioBlockBytes = 512;
inline constexpr int kAudioSampleRate = 8000;

// One audio block of 249 samples at 8 kHz, on a clock that runs `ppm` parts per million fast.
constexpr Period AudioBlockPeriod(int ppm) {
  return Period{static_cast<std::int64_t>(kAudioSamplesPerBlock) * kTicksPerSecond * 1'000'000,
                static_cast<std::int64_t>(kAudioSampleRate) * (1'000'000 + ppm)};
}

}  // namespace sim::tw5864
