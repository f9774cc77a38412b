// The vector kernels the P-picture coder relies on agree with their plain loops on every kind of
// macroblock: equal, slightly off (the quantiser's edge), noisy and saturated residuals.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "sim/tw5864/h264/macroblock_sad.h"
#include "sim/tw5864/h264/zero_residual.h"

namespace sim::tw5864::h264 {
namespace {

// A macroblock and its prediction in planes with odd strides.
struct MacroblockPair {
  static constexpr int kStrideY = 37;
  static constexpr int kStrideC = 21;
  std::vector<uint8_t> planes[2][3];

  MacroblockPair() {
    for (auto& side : planes) {
      side[0].assign(16 * kStrideY, 0);
      side[1].assign(8 * kStrideC, 0);
      side[2].assign(8 * kStrideC, 0);
    }
  }
  MacroblockSamples Samples(int side) const {
    return {{planes[side][0].data(), planes[side][1].data(), planes[side][2].data()}, {kStrideY, kStrideC, kStrideC}};
  }
};

// Prediction random, source the prediction plus noise of the given amplitude (clipped).
MacroblockPair MakePair(std::mt19937& random, int amplitude) {
  MacroblockPair pair;
  for (int plane = 0; plane < 3; ++plane) {
    for (size_t i = 0; i < pair.planes[1][plane].size(); ++i) {
      const int base = static_cast<int>(random() % 256);
      const int noise = amplitude == 0 ? 0 : static_cast<int>(random() % (2 * amplitude + 1)) - amplitude;
      pair.planes[1][plane][i] = static_cast<uint8_t>(base);
      pair.planes[0][plane][i] = static_cast<uint8_t>(std::clamp(base + noise, 0, 255));
    }
  }
  return pair;
}

TEST(MacroblockKernels, VectorTiersAgreeWithThePlainLoops) {
  std::mt19937 random(7);
  const QuantTables tables = QuantTables::Standard();
  int zeroResidual = 0;
  int codedResidual = 0;
  for (const int amplitude : {0, 1, 2, 3, 5, 8, 255}) {
    for (int trial = 0; trial < 60; ++trial) {
      const MacroblockPair pair = MakePair(random, amplitude);
      MacroblockSads plain;
      ComputeMacroblockSadsPortable(pair.Samples(0), pair.Samples(1), plain);
      for (const MacroblockSadRoutine tier : MacroblockSadTiers()) {
        MacroblockSads vector;
        tier(pair.Samples(0), pair.Samples(1), vector);
        for (int block = 0; block < 16; ++block) {
          ASSERT_EQ(vector.luma4x4[block], plain.luma4x4[block]) << "block " << block;
        }
        ASSERT_EQ(vector.luma, plain.luma);
        ASSERT_EQ(vector.chroma[0], plain.chroma[0]);
        ASSERT_EQ(vector.chroma[1], plain.chroma[1]);
      }

      for (const int qp : {0, 10, 20, 26, 34, 45, 51}) {
        const Quantizer luma(tables, qp, false);
        const Quantizer chroma(tables, ChromaQp(qp), false);
        const ZeroResidualTest test(luma, chroma);
        const bool expected = test.QuantisesToZeroPortable(pair.Samples(0), pair.Samples(1));
        ASSERT_EQ(test.QuantisesToZero(pair.Samples(0), pair.Samples(1), plain), expected)
            << "amplitude " << amplitude << " QP " << qp;
        ++(expected ? zeroResidual : codedResidual);
      }
    }
  }
  // Both outcomes were exercised.
  EXPECT_GT(zeroResidual, 100);
  EXPECT_GT(codedResidual, 100);
}

}  // namespace
}  // namespace sim::tw5864::h264
