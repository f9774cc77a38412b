/*
 * Decides whether a macroblock's residual (source minus prediction) would quantise to all-zero
 * levels: every luma 4x4 block with its DC included, the chroma AC, and the 2x2 chroma DC.
 * SumsShowZero proves this from absolute residual sums alone, using each Quantizer's
 * zeroBlockSadLimit and the chroma DC bound. The QuantisesToZero tiers settle the remaining cases
 * exactly by transforming the residual and comparing each coefficient with the per-position
 * zero-level bounds. Those bounds are laid out in lumaLanes_ and chromaLanes_ to match the SIMD
 * block-pair layout. The SSE2 and AVX2 tiers skip blocks whose sums already prove zero, and the
 * portable tier runs the real quantiser.
 */
#include "sim/tw5864/h264/zero_residual.h"

#include <algorithm>
#include <cstdlib>

#include "sim/tw5864/h264/block_pair_transform.h"
#include "sim/tw5864/h264/block_quad_transform.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sim::tw5864::h264 {
namespace {

// Each difference lies in -255..255, stored in raster order as the transform expects.
void Residual(const uint8_t* s, int strideS, const uint8_t* p, int strideP, int32_t residual[16]) {
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      residual[row * 4 + column] = int32_t{s[row * strideS + column]} - int32_t{p[row * strideP + column]};
    }
  }
}

// The plain form: the DC transform, then the quantiser itself.
bool ChromaDcQuantisesToZeroPortable(int32_t dc[4], const Quantizer& q) {
  // Transforms in place, so the caller's dc values are overwritten.
  Hadamard2x2(dc);
  for (int i = 0; i < 4; ++i) {
    if (QuantizeDc(dc[i], q) != 0) return false;
  }
  return true;
}

// The largest |value| QuantizeDc turns into 0: (|value| * m + 2 * rounding) >> (qbits + 1) is 0.
int32_t ZeroDcBound(const Quantizer& q) {
  // Mirrors QuantizeDc, with a doubled rounding and a shift of qbits + 1. With qbits 19 and an
  // inter rounding of 87381, the headroom is 1048576 - 174762 - 1 = 873813. A negative headroom
  // returns -1, which no |value| can satisfy.
  const int64_t headroom = (int64_t{1} << (q.qbits + 1)) - 2 * q.rounding - 1;
  if (headroom < 0) return -1;
  if (q.multiplier[0] == 0) return INT32_MAX;
  return static_cast<int32_t>(std::min<int64_t>(headroom / q.multiplier[0], INT32_MAX));
}

}  // namespace

ZeroResidualTest::ZeroResidualTest(const Quantizer& luma, const Quantizer& chroma)
    : luma_(luma), chroma_(chroma), chromaDcBound_(ZeroDcBound(chroma)), lumaLanes_{}, chromaLanes_{} {
  for (int k = 0; k < 4; ++k) {
    for (int lane = 0; lane < 8; ++lane) {
      const int position = (lane % 4) * 4 + k;
      lumaLanes_[k][lane] = luma.zeroLevelBound[position];
      // The chroma DC lane gets the widest bound so that it never fails here, because the DC is
      // judged only after the 2x2 transform.
      chromaLanes_[k][lane] = position == 0 ? INT16_MAX : chroma.zeroLevelBound[position];
    }
  }
}

// The AC test uses zeroBlockSadLimit, which also covers the DC position's gain of 1. The DC test
// relies on each 2x2 output being bounded by the whole component's sum.
bool ZeroResidualTest::ChromaSumsShowZero(const MacroblockSads& sads, int component) const {
  const int32_t(&blocks)[4] = sads.chroma4x4[component];
  const int32_t limit = chroma_.zeroBlockSadLimit;
  // A DC value of the 2x2 transform is a signed sum of the four blocks' DCs, each bounded by its
  // block's sum.
  return blocks[0] <= limit && blocks[1] <= limit && blocks[2] <= limit && blocks[3] <= limit &&
         sads.chroma[component] <= chromaDcBound_;
}

// A true result proves that every level is zero. A false result only means the sums cannot decide,
// and an exact tier must check.
bool ZeroResidualTest::SumsShowZero(const MacroblockSads& sads) const {
#if defined(__x86_64__)
  // Most macroblocks of a P picture come here: the sixteen luma sums in four compares.
  const __m128i limit = _mm_set1_epi32(luma_.zeroBlockSadLimit);
  // The sixteen int32 sums are read as four unaligned 128-bit loads, in raster block order.
  const auto* luma = reinterpret_cast<const __m128i*>(sads.luma4x4);
  const __m128i over = _mm_or_si128(
      _mm_or_si128(_mm_cmpgt_epi32(_mm_loadu_si128(luma), limit), _mm_cmpgt_epi32(_mm_loadu_si128(luma + 1), limit)),
      _mm_or_si128(_mm_cmpgt_epi32(_mm_loadu_si128(luma + 2), limit), _mm_cmpgt_epi32(_mm_loadu_si128(luma + 3), limit)));
  // The signed compare sets a lane to all ones where a sum exceeds the limit, and any set byte
  // means one block is unproven.
  if (_mm_movemask_epi8(over) != 0) return false;
#else
  for (const int32_t sad : sads.luma4x4) {
    if (sad > luma_.zeroBlockSadLimit) return false;
  }
#endif
  // Index 0 and 1 of the chroma sums correspond to planes 1 and 2.
  return ChromaSumsShowZero(sads, 0) && ChromaSumsShowZero(sads, 1);
}

// Gives the same answer as the portable form but compares against the precomputed bound instead of
// running the quantiser. It still overwrites dc.
bool ZeroResidualTest::ChromaDcQuantisesToZero(int32_t dc[4]) const {
  Hadamard2x2(dc);
  for (int i = 0; i < 4; ++i) {
    if (std::abs(dc[i]) > chromaDcBound_) return false;
  }
  return true;
}

// Serves as the reference tier, returning false at the first non-zero level. Luma is quantised
// from position 0, because its DC is coded in the block. Chroma is quantised from position 1, with
// the DCs gathered for the 2x2 transform.
bool ZeroResidualTest::QuantisesToZeroPortable(const MacroblockSamples& s, const MacroblockSamples& p) const {
  const Quantizer& luma = luma_;
  const Quantizer& chroma = chroma_;
  int32_t residual[16];
  int32_t coefficients[16];
  int16_t levels[16];
  for (int block = 0; block < 16; ++block) {
    // Block 6, for example, starts at x = 8, y = 4.
    const int x = (block % 4) * 4;
    const int y = (block / 4) * 4;
    Residual(s.planes[0] + y * s.strides[0] + x, s.strides[0], p.planes[0] + y * p.strides[0] + x, p.strides[0],
             residual);
    ForwardTransform4x4(residual, coefficients);
    if (QuantizeBlock(coefficients, levels, luma, 0) != 0) return false;
  }
  for (int component = 1; component < 3; ++component) {
    int32_t dc[4];
    for (int block = 0; block < 4; ++block) {
      // Each component is 8x8 in 4:2:0, so block 3 starts at x = 4, y = 4.
      const int x = (block % 2) * 4;
      const int y = (block / 2) * 4;
      Residual(s.planes[component] + y * s.strides[component] + x, s.strides[component],
               p.planes[component] + y * p.strides[component] + x, p.strides[component], residual);
      ForwardTransform4x4(residual, coefficients);
      if (QuantizeBlock(coefficients, levels, chroma, 1) != 0) return false;
      // DCs are kept in raster order, which is the order Hadamard2x2 expects.
      dc[block] = coefficients[0];
    }
    if (!ChromaDcQuantisesToZeroPortable(dc, chroma)) return false;
  }
  return true;
}

#if defined(__x86_64__)

namespace {

using pair_transform::Four;
using pair_transform::ResidualPair;
using pair_transform::TransformBlockPair;

// Lanes where |coefficient| exceeds its bound.
__attribute__((target("sse2"))) inline __m128i Exceeding(const Four& coefficients, const __m128i (&bounds)[4]) {
  __m128i any = _mm_setzero_si128();
  for (int k = 0; k < 4; ++k) {
    const __m128i c = coefficients.v[k];
    // The magnitude is max(c, -c). A lane is set where it exceeds that position's bound in the
    // signed compare.
    const __m128i magnitude = _mm_max_epi16(c, _mm_sub_epi16(_mm_setzero_si128(), c));
    any = _mm_or_si128(any, _mm_cmpgt_epi16(magnitude, bounds[k]));
  }
  return any;
}

__attribute__((target("sse2"))) inline void LoadBounds(const int16_t (&lanes)[4][8], __m128i (&bounds)[4]) {
  for (int k = 0; k < 4; ++k) {
    // An aligned load, so each row of lane bounds must be 16-byte aligned.
    bounds[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[k]));
  }
}

}  // namespace

// Transforms two horizontally adjacent luma blocks (an 8x4 area) at a time, and skips a pair when
// both sums prove zero. A chroma component is skipped whole when its sums prove zero; otherwise
// its two block rows are transformed and the four DCs gathered.
__attribute__((target("sse2"))) bool ZeroResidualTest::QuantisesToZeroSse2(const MacroblockSamples& s,
                                                                       const MacroblockSamples& p,
                                                                       const MacroblockSads& sads) const {
  __m128i lumaBounds[4];
  LoadBounds(lumaLanes_, lumaBounds);
  for (int y = 0; y < 16; y += 4) {
    for (int x = 0; x < 16; x += 8) {
      // y advances in pixel rows, four per block row, so (y / 4) * 4 + x / 4 reduces to y + x / 4.
      // For y = 8, x = 8 this is block 10.
      const int block = y + x / 4;  // raster index of the left block of the pair
      if (sads.luma4x4[block] <= luma_.zeroBlockSadLimit && sads.luma4x4[block + 1] <= luma_.zeroBlockSadLimit) {
        continue;
      }
      const Four coefficients = TransformBlockPair(
          ResidualPair(s.planes[0] + y * s.strides[0] + x, s.strides[0], p.planes[0] + y * p.strides[0] + x,
                       p.strides[0]));
      if (_mm_movemask_epi8(Exceeding(coefficients, lumaBounds)) != 0) return false;
    }
  }
  __m128i chromaBounds[4];
  LoadBounds(chromaLanes_, chromaBounds);
  for (int component = 1; component < 3; ++component) {
    if (ChromaSumsShowZero(sads, component - 1)) {
      continue;
    }
    int32_t dc[4];
    for (int y = 0; y < 8; y += 4) {
      const Four coefficients = TransformBlockPair(ResidualPair(s.planes[component] + y * s.strides[component],
                                                                s.strides[component],
                                                                p.planes[component] + y * p.strides[component],
                                                                p.strides[component]));
      if (_mm_movemask_epi8(Exceeding(coefficients, chromaBounds)) != 0) return false;
      // Lanes 0 and 4 of column vector 0 are the left and right blocks' DCs. The int16_t cast
      // restores the sign that _mm_extract_epi16 drops. y = 0 fills dc[0] and dc[1], and y = 4
      // fills dc[2] and dc[3].
      dc[y / 2] = static_cast<int16_t>(_mm_extract_epi16(coefficients.v[0], 0));
      dc[y / 2 + 1] = static_cast<int16_t>(_mm_extract_epi16(coefficients.v[0], 4));
    }
    if (!ChromaDcQuantisesToZero(dc)) return false;
  }
  return true;
}

namespace {

// Lanes where |coefficient| exceeds its bound, for four blocks (or two pairs) at once.
__attribute__((target("avx2"))) inline __m256i Exceeding(const quad_transform::Four& coefficients,
                                                         const __m256i (&bounds)[4]) {
  const auto& c = coefficients.v;
  return _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi16(_mm256_abs_epi16(c[0]), bounds[0]),
                                         _mm256_cmpgt_epi16(_mm256_abs_epi16(c[1]), bounds[1])),
                         _mm256_or_si256(_mm256_cmpgt_epi16(_mm256_abs_epi16(c[2]), bounds[2]),
                                         _mm256_cmpgt_epi16(_mm256_abs_epi16(c[3]), bounds[3])));
}

// The pair layout's bounds in both halves.
__attribute__((target("avx2"))) inline void LoadBounds(const int16_t (&lanes)[4][8], __m256i (&bounds)[4]) {
  for (int k = 0; k < 4; ++k) {
    // Each 128-bit half carries one pair in the SSE2 layout, so both halves get the same bounds.
    bounds[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes[k])));
  }
}

__attribute__((target("avx2"))) inline __m256i AbsExceeds(__m256i value, __m256i limit) {
  return _mm256_cmpgt_epi16(_mm256_abs_epi16(value), limit);
}

// The 2x2 DC transform of both chroma components at once, in lane 0 of each half: the top and
// bottom block pairs' DC values lie in lanes 0 and 4 (so |value| <= 4 * 16 * 255 fits 16 bits).
__attribute__((target("avx2"))) inline bool ChromaDcsQuantiseToZero(__m256i top, __m256i bottom, int32_t bound) {
  // The bound is capped to fit 16-bit lanes. The sums themselves stay at or below 4 * 16 * 255 =
  // 16320, which fits.
  const __m256i limit = _mm256_set1_epi16(static_cast<int16_t>(std::min<int32_t>(bound, INT16_MAX)));
  const __m256i sum = _mm256_add_epi16(top, bottom);         // dc0 + dc2, dc1 + dc3
  const __m256i difference = _mm256_sub_epi16(top, bottom);  // dc0 - dc2, dc1 - dc3
  // The shift works within each 128-bit half: 8 bytes move lane 4 (the right block) into lane 0.
  // The four combinations below then match Hadamard2x2's outputs, e.g. sum + sumRight = dc0 + dc1
  // + dc2 + dc3.
  const __m256i sumRight = _mm256_srli_si256(sum, 8);
  const __m256i differenceRight = _mm256_srli_si256(difference, 8);
  const __m256i any =
      _mm256_or_si256(_mm256_or_si256(AbsExceeds(_mm256_add_epi16(sum, sumRight), limit), AbsExceeds(_mm256_sub_epi16(sum, sumRight), limit)),
                      _mm256_or_si256(AbsExceeds(_mm256_add_epi16(difference, differenceRight), limit),
                                      AbsExceeds(_mm256_sub_epi16(difference, differenceRight), limit)));
  // movemask gives two bits per 16-bit lane. Bits 0-1 are lane 0 of the low half and bits 16-17
  // are lane 0 of the high half; the other lanes hold unrelated sums and are ignored.
  constexpr int kLaneZeroOfEachHalf = 0x00030003;
  return (_mm256_movemask_epi8(any) & kLaneZeroOfEachHalf) == 0;
}

}  // namespace

// Four luma blocks per transform, and both chroma components in one.
__attribute__((target("avx2"))) bool ZeroResidualTest::QuantisesToZeroAvx2(const MacroblockSamples& s,
                                                                           const MacroblockSamples& p,
                                                                           const MacroblockSads& sads) const {
  using quad_transform::ResidualPairs;
  using quad_transform::ResidualQuad;
  using quad_transform::TransformBlockQuad;
  const int32_t lumaLimit = luma_.zeroBlockSadLimit;
  __m256i bounds[4];
  LoadBounds(lumaLanes_, bounds);
  for (int y = 0; y < 16; y += 4) {
    // Since y is the block row times 4, it is also the raster index of that row's first block sum.
    const int32_t* row = sads.luma4x4 + y;
    if (row[0] <= lumaLimit && row[1] <= lumaLimit && row[2] <= lumaLimit && row[3] <= lumaLimit) {
      continue;
    }
    // All four blocks of a 16x4 row are transformed together, and the row is skipped when all four
    // sums prove zero.
    const auto coefficients = TransformBlockQuad(
        ResidualQuad(s.planes[0] + y * s.strides[0], s.strides[0], p.planes[0] + y * p.strides[0], p.strides[0]));
    if (_mm256_movemask_epi8(Exceeding(coefficients, bounds)) != 0) return false;
  }
  // Testing a component whose sums already show it costs less than testing the two apart.
  if (ChromaSumsShowZero(sads, 0) && ChromaSumsShowZero(sads, 1)) {
    return true;
  }
  // The bounds array is reused with the chroma layout, whose DC lanes never fail, so only the AC
  // is judged by the Exceeding calls below.
  LoadBounds(chromaLanes_, bounds);
  // Both components' top block pairs go through one transform, one component per 128-bit half. The
  // bottom pairs follow four rows lower.
  const auto top = TransformBlockQuad(ResidualPairs(s.planes[1], s.strides[1], p.planes[1], p.strides[1], s.planes[2],
                                                    s.strides[2], p.planes[2], p.strides[2]));
  if (_mm256_movemask_epi8(Exceeding(top, bounds)) != 0) return false;
  const auto bottom = TransformBlockQuad(ResidualPairs(
      s.planes[1] + 4 * s.strides[1], s.strides[1], p.planes[1] + 4 * p.strides[1], p.strides[1],
      s.planes[2] + 4 * s.strides[2], s.strides[2], p.planes[2] + 4 * p.strides[2], p.strides[2]));
  if (_mm256_movemask_epi8(Exceeding(bottom, bounds)) != 0) return false;
  // Vector 0 holds column 0, so lanes 0 and 4 of each half are that component's block DCs.
  return ChromaDcsQuantiseToZero(top.v[0], bottom.v[0], chromaDcBound_);
}

std::vector<ZeroResidualTest::Tier> ZeroResidualTest::Tiers() {
  // __builtin_cpu_init must run before __builtin_cpu_supports is queried. SSE2 is always included
  // because every x86-64 CPU has it.
  __builtin_cpu_init();
  std::vector<Tier> tiers{&ZeroResidualTest::QuantisesToZeroSse2};
  if (__builtin_cpu_supports("avx2")) tiers.push_back(&ZeroResidualTest::QuantisesToZeroAvx2);
  return tiers;
}

#else

// On other targets both tier names run the portable test, and the sums are not used.
bool ZeroResidualTest::QuantisesToZeroSse2(const MacroblockSamples& source, const MacroblockSamples& prediction,
                                           const MacroblockSads&) const {
  return QuantisesToZeroPortable(source, prediction);
}

bool ZeroResidualTest::QuantisesToZeroAvx2(const MacroblockSamples& source, const MacroblockSamples& prediction,
                                           const MacroblockSads&) const {
  return QuantisesToZeroPortable(source, prediction);
}

std::vector<ZeroResidualTest::Tier> ZeroResidualTest::Tiers() { return {&ZeroResidualTest::QuantisesToZeroSse2}; }

#endif

bool ZeroResidualTest::QuantisesToZero(const MacroblockSamples& source, const MacroblockSamples& prediction,
                                       const MacroblockSads& sads) const {
  // The function-local static is initialised once, on the first call, with the last tier in the
  // list, which is the widest the CPU supports. Every later call on every instance uses that tier.
  static const Tier widest = Tiers().back();
  return (this->*widest)(source, prediction, sads);
}

}  // namespace sim::tw5864::h264
