#include "sim/tw5864/sources/tone.h"

#include <array>
#include <cmath>
#include <numbers>

#include "sim/tw5864/sources/source_limits.h"

namespace sim::tw5864 {
namespace {

// Every tone frequency is a whole number of hertz, so the phase of sample n is exactly
// (n x f mod 8000) / 8000 of a cycle: one table of a full cycle at 1 Hz resolution serves all.
using CycleTable = std::array<std::int16_t, kToneSampleRateHz>;

CycleTable BuildCycleTable() {
  CycleTable table{};
  for (int step = 0; step < kToneSampleRateHz; ++step) {
    const double angle = 2.0 * std::numbers::pi * step / kToneSampleRateHz;
    table[step] = static_cast<std::int16_t>(std::lround(kToneAmplitude * std::sin(angle)));
  }
  return table;
}

const CycleTable& Cycle() {
  static const CycleTable table = BuildCycleTable();
  return table;
}

std::int16_t SampleAt(const CycleTable& cycle, int frequencyHz, std::uint64_t sampleIndex) {
  const std::uint64_t rate = kToneSampleRateHz;
  const std::uint64_t step = (sampleIndex % rate) * static_cast<std::uint64_t>(frequencyHz) % rate;
  return cycle[step];
}

}  // namespace

int ToneFrequencyHz(int input) { return IsSourceInput(input) ? 400 + 100 * input : 0; }

std::int16_t ToneSample(int input, std::uint64_t sampleIndex) {
  if (!IsSourceInput(input)) return 0;
  return SampleAt(Cycle(), ToneFrequencyHz(input), sampleIndex);
}

bool FillTone(int input, std::uint64_t firstSample, std::int16_t* destination, std::size_t count) {
  if (!IsSourceInput(input) || (destination == nullptr && count != 0)) return false;
  const CycleTable& cycle = Cycle();
  const int frequencyHz = ToneFrequencyHz(input);
  for (std::size_t i = 0; i < count; ++i) {
    destination[i] = SampleAt(cycle, frequencyHz, firstSample + i);
  }
  return true;
}

}  // namespace sim::tw5864
