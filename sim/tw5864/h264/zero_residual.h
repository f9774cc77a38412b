#pragma once

#include <vector>

#include "sim/tw5864/h264/macroblock_sad.h"
#include "sim/tw5864/h264/transform_quant.h"

namespace sim::tw5864::h264 {

// Tells when coding a macroblock against its zero-motion prediction would give no level at all:
// every luma 4x4 coefficient, every chroma AC coefficient and every chroma DC value quantises to
// 0 (exactly what CodeInterLuma and CodeChroma would find, without their reconstruction work).
class ZeroResidualTest {
 public:
  ZeroResidualTest(const Quantizer& luma, const Quantizer& chroma);

  // Whether the sums alone prove it: every 4x4 block's sum is below what can leave a level, and
  // each chroma component's 8x8 sum bounds its DC values below what can leave a DC level.
  bool SumsShowZero(const MacroblockSads& sads) const;

  // `sads` (of the same macroblock) lets blocks too small to leave a level skip the transform.
  // The widest tier this processor runs, chosen once.
  bool QuantisesToZero(const MacroblockSamples& source, const MacroblockSamples& prediction,
                       const MacroblockSads& sads) const;
  // The same from the scalar transform and quantiser, which the vector form must agree with.
  bool QuantisesToZeroPortable(const MacroblockSamples& source, const MacroblockSamples& prediction) const;

  // Every tier this processor can run, for tests to compare.
  using Tier = bool (ZeroResidualTest::*)(const MacroblockSamples&, const MacroblockSamples&,
                                          const MacroblockSads&) const;
  static std::vector<Tier> Tiers();

 private:
  bool QuantisesToZeroSse2(const MacroblockSamples& source, const MacroblockSamples& prediction,
                           const MacroblockSads& sads) const;
  bool QuantisesToZeroAvx2(const MacroblockSamples& source, const MacroblockSamples& prediction,
                           const MacroblockSads& sads) const;
  // The four DC values of one chroma component quantise to zero after their 2x2 transform.
  bool ChromaDcQuantisesToZero(int32_t dc[4]) const;
  bool ChromaSumsShowZero(const MacroblockSads& sads, int component) const;

  const Quantizer& luma_;
  const Quantizer& chroma_;
  // The largest |value| of the chroma DC transform that quantises to 0 (-1: none does).
  int32_t chromaDcBound_;
  // Bounds laid out as the vector transform leaves the coefficients of two blocks side by side:
  // [k][lane] is the bound of position (lane % 4) * 4 + k; chroma leaves its DC to the DC test.
  alignas(16) int16_t lumaLanes_[4][8];
  alignas(16) int16_t chromaLanes_[4][8];
};

}  // namespace sim::tw5864::h264
