/*
 * Tests AreaDownscale16, which shrinks an image of 16-bit samples by averaging the source area
 * under each destination sample, and AreaDownscaleBufferSize16, which reports the work buffer it
 * needs. Every conversion goes through Downscale: it asks for the size, allocates exactly that
 * much, pre-fills the output with a marker and then downscales. The cases check fixed examples and
 * random rows against a double-precision reference, allowing a difference of one. They also check
 * the size formula, and that bad arguments get negative statuses with the output left unchanged.
 */
#include "driver/primitives/area_downscale16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using Samples = std::vector<SHORT>;
// Pre-filled into every output; a sample still holding it after a refused call shows nothing was
// written there.
constexpr SHORT kUntouched = 0x7EEE;

// Downscales rows of samples with a work buffer of exactly the size the query asks for.
PRIMITIVE_STATUS Downscale(const Samples& source, IMAGE_SIZE sourceSize, IMAGE_SIZE destinationSize, Samples* pOut) {
  LONG nBytes = 0;
  // One channel; a nonzero status from the query is returned as is, so a caller sees the query's
  // refusal rather than a downscale on an empty work buffer.
  PRIMITIVE_STATUS status = AreaDownscaleBufferSize16(sourceSize, destinationSize, 1, &nBytes);
  if (status != 0) return status;
  std::vector<UCHAR> work(nBytes);
  // The destination is packed, Width*Height samples, so its step below is Width*2 bytes: each
  // SHORT takes 2 bytes.
  pOut->assign(static_cast<SIZE_T>(destinationSize.Width) * destinationSize.Height, kUntouched);
  return AreaDownscale16(source.data(), sourceSize.Width * 2, sourceSize, pOut->data(), destinationSize.Width * 2,
                         destinationSize, work.data());
}

// Worked case "half samples at the seam": 3 samples to 2 gives 1.5 source samples per output, so
// the first is (0*1 + 30*0.5) / 1.5 = 10 and the second (30*0.5 + 60*1) / 1.5 = 50. "both axes"
// averages a 2x2 area: (0+10+40+50)/4 = 25.
TEST(AreaDownscaleTest, AveragesTheAreaEachDestinationSampleCovers) {
  const struct {
    const char* name;
    Samples source;
    IMAGE_SIZE sourceSize;
    IMAGE_SIZE destinationSize;
    Samples expected;
  } kCases[] = {
      {"pairs", {0, 100, 200, 300}, {4, 1}, {2, 1}, {50, 250}},
      // -3.5 + 0.5 truncates towards zero.
      {"negative pair", {-3, -4}, {2, 1}, {1, 1}, {-3}},
      {"equal sizes copy", {-7, 8, 9}, {3, 1}, {3, 1}, {-7, 8, 9}},
      {"half samples at the seam", {0, 30, 60}, {3, 1}, {2, 1}, {10, 50}},
      {"both axes", {0, 10, 20, 30, 40, 50, 60, 70}, {4, 2}, {2, 1}, {25, 45}},
      {"rows only", {1000, 2000, 3000, 5000}, {1, 4}, {1, 2}, {1500, 4000}},
  };
  for (const auto& c : kCases) {
    // Labels any failure inside the loop with the case name.
    SCOPED_TRACE(c.name);
    Samples out;
    ASSERT_EQ(Downscale(c.source, c.sourceSize, c.destinationSize, &out), 0) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// The exact mean of the covered area, in double precision, rounded as the primitive rounds.
SHORT ReferenceMean(const Samples& row, LONG nFrom, LONG nTo, LONG nColumn) {
  // Source samples per destination sample; destination column c covers the interval [c*scale,
  // (c+1)*scale).
  double dScale = static_cast<double>(nFrom) / nTo;
  double dStart = nColumn * dScale, dEnd = (nColumn + 1) * dScale, dSum = 0;
  // Starts at the source sample holding dStart (the cast truncates a nonnegative value). The nFrom
  // bound keeps rounding in dEnd from reading past the row.
  for (LONG i = static_cast<LONG>(dStart); i < nFrom && i < dEnd; ++i) {
    // Each source sample is weighted by how much of [i, i+1) lies inside the covered interval;
    // e.g. 3 to 2, column 1 gives weight 0.5 for sample 1 and 1 for sample 2.
    dSum += row[i] * (std::min<double>(i + 1, dEnd) - std::max<double>(i, dStart));
  }
  // Dividing the weighted sum by the scale gives the mean; adding 0.5 and then truncating towards
  // zero gives -3 for a mean of -3.5, as the fixed case expects.
  return static_cast<SHORT>(static_cast<LONG>(dSum / dScale + 0.5));
}

TEST(AreaDownscaleTest, RandomRowsMatchTheExactAreaMean) {
  // Fixed seed, so every run draws the same 300 rows.
  std::mt19937 random(5);
  for (int trial = 0; trial < 300; ++trial) {
    LONG nFrom = std::uniform_int_distribution<LONG>(1, 700)(random);
    // The destination is never longer than the source; equal lengths are allowed.
    LONG nTo = std::uniform_int_distribution<LONG>(1, nFrom)(random);
    Samples row(nFrom);
    // Samples span the whole SHORT range, so sums of many samples get large.
    for (SHORT& sample : row) sample = static_cast<SHORT>(std::uniform_int_distribution<int>(-32768, 32767)(random));
    Samples out;
    ASSERT_EQ(Downscale(row, {nFrom, 1}, {nTo, 1}, &out), 0);
    for (LONG column = 0; column < nTo; ++column) {
      // Allows one step of difference from the double-precision reference at every column.
      EXPECT_NEAR(out[column], ReferenceMean(row, nFrom, nTo, column), 1) << nFrom << " -> " << nTo << " at " << column;
    }
  }
}

// The expected sizes are written as sums so the parts can be compared by eye. The cases cover
// sizes sharing a factor of 2, an exact 2-to-1 ratio, and two channels with both axes scaled.
TEST(AreaDownscaleTest, BufferSizeFollowsThePeriodOfTheTwoSizes) {
  const struct {
    IMAGE_SIZE source;
    IMAGE_SIZE destination;
    LONG nChannels;
    LONG expected;
  } kCases[] = {
      // gcd 2: 512 source per 341 destination samples, remainder 171, so 3 taps.
      {{1024, 1}, {682, 1}, 1, 8 + 4 * (1024 + 341 * 3 + 1024 + 3) + 64},
      // 2 per 1, no remainder: 2 taps.
      {{4, 1}, {2, 1}, 1, 8 + 4 * (16 + 2 + 16 + 3) + 64},
      // 3 per 2, remainder 1: 2 taps along x; rows 4 per 3, remainder 1: 2 taps.
      {{30, 4}, {20, 3}, 2, 8 * 3 + 4 * (2 * 32 * 3 + 2 * 2 + 16 + 3 * 3 * 2) + 64},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.source.Width << "x" << c.source.Height);
    LONG nBytes = 0;
    ASSERT_EQ(AreaDownscaleBufferSize16(c.source, c.destination, c.nChannels, &nBytes), 0);
    EXPECT_EQ(nBytes, c.expected) << c.source.Width << "x" << c.source.Height;
  }
}

// Refusals: -8 for a null pointer, -6 for a bad size and -14 for a bad row step.
TEST(AreaDownscaleTest, BadArgumentsAreRefusedBeforeAnyWrite) {
  LONG nBytes = -1;
  EXPECT_EQ(AreaDownscaleBufferSize16({4, 1}, {2, 1}, 1, nullptr), -8);
  EXPECT_EQ(AreaDownscaleBufferSize16({0, 1}, {2, 1}, 1, &nBytes), -6);
  EXPECT_EQ(AreaDownscaleBufferSize16({4, 1}, {2, -1}, 1, &nBytes), -6);
  // Still -1, so the size query writes nothing when it refuses.
  EXPECT_EQ(nBytes, -1);

  Samples source = {1, 2, 3, 4};
  Samples out(4, kUntouched);
  // Large enough that no case below can be refused for the buffer's size.
  std::vector<UCHAR> work(1024);
  const struct {
    const char* name;
    PRIMITIVE_STATUS status;
    PRIMITIVE_STATUS expected;
  } kCases[] = {
      {"null source", AreaDownscale16(nullptr, 8, {4, 1}, out.data(), 4, {2, 1}, work.data()), -8},
      {"null destination", AreaDownscale16(source.data(), 8, {4, 1}, nullptr, 4, {2, 1}, work.data()), -8},
      {"null work buffer", AreaDownscale16(source.data(), 8, {4, 1}, out.data(), 4, {2, 1}, nullptr), -8},
      {"source step 0", AreaDownscale16(source.data(), 0, {4, 1}, out.data(), 4, {2, 1}, work.data()), -14},
      {"destination step negative", AreaDownscale16(source.data(), 8, {4, 1}, out.data(), -4, {2, 1}, work.data()),
       -14},
      {"width 0", AreaDownscale16(source.data(), 8, {0, 1}, out.data(), 4, {2, 1}, work.data()), -6},
      {"longer destination", AreaDownscale16(source.data(), 8, {4, 1}, out.data(), 10, {5, 1}, work.data()), -6},
      {"taller destination", AreaDownscale16(source.data(), 8, {4, 1}, out.data(), 4, {2, 2}, work.data()), -6},
  };
  // Every call was already made while building the table; only the statuses are checked here.
  for (const auto& c : kCases) EXPECT_EQ(c.status, c.expected) << c.name;
  // The output still holds the marker, so no refused call wrote to the destination.
  EXPECT_EQ(out, Samples(4, kUntouched));
}

}  // namespace
