#include "sim/tw5864/h264/zero_residual.h"

#include "sim/tw5864/h264/block_pair_transform.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sim::tw5864::h264 {
namespace {

void Residual(const uint8_t* s, int strideS, const uint8_t* p, int strideP, int32_t residual[16]) {
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      residual[row * 4 + column] = int32_t{s[row * strideS + column]} - int32_t{p[row * strideP + column]};
    }
  }
}

// Chroma DC values of one component quantise to zero (after the 2x2 transform of the four DCs).
bool ChromaDcQuantisesToZero(int32_t dc[4], const Quantizer& q) {
  Hadamard2x2(dc);
  for (int i = 0; i < 4; ++i) {
    if (QuantizeDc(dc[i], q) != 0) return false;
  }
  return true;
}

}  // namespace

ZeroResidualTest::ZeroResidualTest(const Quantizer& luma, const Quantizer& chroma)
    : luma_(luma), chroma_(chroma), lumaLanes_{}, chromaLanes_{} {
  for (int k = 0; k < 4; ++k) {
    for (int lane = 0; lane < 8; ++lane) {
      const int position = (lane % 4) * 4 + k;
      lumaLanes_[k][lane] = luma.zeroLevelBound[position];
      chromaLanes_[k][lane] = position == 0 ? INT16_MAX : chroma.zeroLevelBound[position];
    }
  }
}

bool ZeroResidualTest::QuantisesToZeroPortable(const MacroblockSamples& s, const MacroblockSamples& p) const {
  const Quantizer& luma = luma_;
  const Quantizer& chroma = chroma_;
  int32_t residual[16];
  int32_t coefficients[16];
  int16_t levels[16];
  for (int block = 0; block < 16; ++block) {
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
      const int x = (block % 2) * 4;
      const int y = (block / 2) * 4;
      Residual(s.planes[component] + y * s.strides[component] + x, s.strides[component],
               p.planes[component] + y * p.strides[component] + x, p.strides[component], residual);
      ForwardTransform4x4(residual, coefficients);
      if (QuantizeBlock(coefficients, levels, chroma, 1) != 0) return false;
      dc[block] = coefficients[0];
    }
    if (!ChromaDcQuantisesToZero(dc, chroma)) return false;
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
    const __m128i magnitude = _mm_max_epi16(c, _mm_sub_epi16(_mm_setzero_si128(), c));
    any = _mm_or_si128(any, _mm_cmpgt_epi16(magnitude, bounds[k]));
  }
  return any;
}

__attribute__((target("sse2"))) inline void LoadBounds(const int16_t (&lanes)[4][8], __m128i (&bounds)[4]) {
  for (int k = 0; k < 4; ++k) {
    bounds[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[k]));
  }
}

}  // namespace

__attribute__((target("sse2"))) bool ZeroResidualTest::QuantisesToZero(const MacroblockSamples& s,
                                                                       const MacroblockSamples& p,
                                                                       const MacroblockSads& sads) const {
  __m128i lumaBounds[4];
  LoadBounds(lumaLanes_, lumaBounds);
  for (int y = 0; y < 16; y += 4) {
    for (int x = 0; x < 16; x += 8) {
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
    // Every coefficient and DC value of the component is bounded by its 8x8 sum.
    if (sads.chroma[component - 1] <= chroma_.zeroBlockSadLimit) {
      continue;
    }
    int32_t dc[4];
    for (int y = 0; y < 8; y += 4) {
      const Four coefficients = TransformBlockPair(ResidualPair(s.planes[component] + y * s.strides[component],
                                                                s.strides[component],
                                                                p.planes[component] + y * p.strides[component],
                                                                p.strides[component]));
      if (_mm_movemask_epi8(Exceeding(coefficients, chromaBounds)) != 0) return false;
      dc[y / 2] = static_cast<int16_t>(_mm_extract_epi16(coefficients.v[0], 0));
      dc[y / 2 + 1] = static_cast<int16_t>(_mm_extract_epi16(coefficients.v[0], 4));
    }
    if (!ChromaDcQuantisesToZero(dc, chroma_)) return false;
  }
  return true;
}

#else

bool ZeroResidualTest::QuantisesToZero(const MacroblockSamples& source, const MacroblockSamples& prediction,
                                       const MacroblockSads&) const {
  return QuantisesToZeroPortable(source, prediction);
}

#endif

}  // namespace sim::tw5864::h264
