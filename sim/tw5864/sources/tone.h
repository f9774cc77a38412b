#pragma once

// The audio source of each input: a sine tone at 8 kHz, 16-bit signed mono, half full scale.
// A sample is a pure function of its index (exact integer phase), so a clock that runs fast or
// slow only changes how many samples are taken per second, never the waveform.

#include <cstddef>
#include <cstdint>

namespace sim::tw5864 {

inline constexpr int kToneSampleRateHz = 8000;
inline constexpr std::int16_t kToneAmplitude = 16384;

// 400 Hz + 100 Hz x input (400 .. 1900 Hz); 0 for an input outside 0 .. 15.
int ToneFrequencyHz(int input);

// Sample `sampleIndex` of the input's tone; 0 (silence) for an invalid input.
std::int16_t ToneSample(int input, std::uint64_t sampleIndex);

// Writes samples firstSample .. firstSample + count - 1. Returns false and writes nothing for
// an invalid input or a null destination with a non-zero count.
bool FillTone(int input, std::uint64_t firstSample, std::int16_t* destination, std::size_t count);

}  // namespace sim::tw5864
