/*
 * Checks the test tone generator. Each input's frequency is 400 Hz plus 100 Hz per input number,
 * measured by counting rising zero crossings over one second from several starting indices. The
 * peak level is checked, and so is the rule that a sample depends only on its absolute index, so
 * any split into blocks gives the same waveform. Out-of-range inputs and a null buffer with a
 * nonzero count are refused and leave the buffer untouched, while an empty null request succeeds.
 */
#include "sim/tw5864/sources/tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace sim::tw5864 {
namespace {

// Rising zero crossings over one second of samples starting at `first`.
int RisingCrossingsInOneSecond(int input, std::uint64_t first) {
  // One extra sample gives exactly kToneSampleRateHz adjacent pairs, which is one second of
  // intervals in which to count crossings.
  std::vector<std::int16_t> samples(kToneSampleRateHz + 1);
  EXPECT_TRUE(FillTone(input, first, samples.data(), samples.size()));
  int crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    // Counts a crossing only when the signal goes from negative to zero or above, so each period
    // is counted once.
    crossings += samples[i - 1] < 0 && samples[i] >= 0;
  }
  return crossings;
}

TEST(Tone, FrequencyMeasuredByZeroCrossingsIsWithinHalfAPercent) {
  for (int input = 0; input < 16; ++input) {
    const int frequency = ToneFrequencyHz(input);
    EXPECT_EQ(frequency, 400 + 100 * input);
    EXPECT_LT(frequency, 4000);
    // Starting points at zero, mid-range and near the top of the 64-bit index check that the phase
    // stays accurate even for very large sample indices.
    for (std::uint64_t first :
         {std::uint64_t{0}, std::uint64_t{123456789}, std::uint64_t{0xFFFFFFFFFFFF0000ull}}) {
      // The tolerance is 0.5 % of the frequency: ±2 crossings at 400 Hz and ±9.5 at 1900 Hz, the
      // highest of the 16 inputs.
      EXPECT_NEAR(RisingCrossingsInOneSecond(input, first), frequency, frequency * 0.005)
          << "input " << input << " from sample " << first;
    }
  }
}

TEST(Tone, LevelIsHalfFullScale) {
  std::vector<std::int16_t> samples(kToneSampleRateHz);
  ASSERT_TRUE(FillTone(6, 0, samples.data(), samples.size()));
  const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
  // 16384 is half of the int16 range of 32768; ±16 allows for the sampled peaks falling just short
  // of the true crest.
  EXPECT_NEAR(*high, 16384, 16);
  EXPECT_NEAR(*low, -16384, 16);
}

// A sample depends only on its index: blocks taken at any boundary join without a seam, and a
// clock that takes more or fewer samples per second sees the same waveform.
TEST(Tone, BlocksJoinWithoutASeamAtAnyBoundary) {
  const std::uint64_t start = 987654321;
  std::vector<std::int16_t> whole(1000);
  ASSERT_TRUE(FillTone(3, start, whole.data(), whole.size()));
  // Splits after the first sample, on either side of 250, and before the last, so seams at the
  // very edges and in the middle are all checked.
  for (std::size_t split : {1u, 249u, 250u, 999u}) {
    std::vector<std::int16_t> joined(whole.size());
    ASSERT_TRUE(FillTone(3, start, joined.data(), split));
    ASSERT_TRUE(FillTone(3, start + split, joined.data() + split, whole.size() - split));
    EXPECT_EQ(joined, whole) << "split at " << split;
  }
  // Each filled sample must also equal the single-sample function at the same absolute index.
  for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i], ToneSample(3, start + i));
}

TEST(Tone, InvalidInputsAreRefusedOrSilent) {
  std::vector<std::int16_t> samples(4, 77);
  // Inputs 16 and -1 lie outside 0 to 15.
  EXPECT_FALSE(FillTone(16, 0, samples.data(), samples.size()));
  EXPECT_FALSE(FillTone(-1, 0, samples.data(), samples.size()));
  EXPECT_FALSE(FillTone(0, 0, nullptr, 4));
  // A null buffer is accepted only when nothing is asked of it.
  EXPECT_TRUE(FillTone(0, 0, nullptr, 0));
  // The refused calls wrote nothing, so the 77s are still in place.
  EXPECT_EQ(samples, std::vector<std::int16_t>(4, 77));
  EXPECT_EQ(ToneFrequencyHz(16), 0);
  EXPECT_EQ(ToneSample(16, 2), 0);
}

}  // namespace
}  // namespace sim::tw5864
