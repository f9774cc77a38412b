// The forward 4x4 transform of four side-by-side blocks (a 16-sample row of blocks) in the 16-bit
// lanes of 256-bit vectors: each 128-bit half is laid out exactly as the pair transform lays out
// two blocks, as the unpacks of these vectors work half by half.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

namespace sim::tw5864::h264::quad_transform {

struct Four {
  __m256i v[4];
};

__attribute__((target("avx2"))) inline Four Butterfly(const Four& x) {
  const __m256i s03 = _mm256_add_epi16(x.v[0], x.v[3]);
  const __m256i d03 = _mm256_sub_epi16(x.v[0], x.v[3]);
  const __m256i s12 = _mm256_add_epi16(x.v[1], x.v[2]);
  const __m256i d12 = _mm256_sub_epi16(x.v[1], x.v[2]);
  return Four{{_mm256_add_epi16(s03, s12), _mm256_add_epi16(_mm256_add_epi16(d03, d03), d12),
               _mm256_sub_epi16(s03, s12), _mm256_sub_epi16(d03, _mm256_add_epi16(d12, d12))}};
}

// Lane j of result.v[k] in each half is position (j % 4) * 4 + k of block j / 4 of that half.
__attribute__((target("avx2"))) inline Four TransformBlockQuad(const Four& rows) {
  const Four vertical = Butterfly(rows);
  const __m256i a = _mm256_unpacklo_epi16(vertical.v[0], vertical.v[1]);
  const __m256i b = _mm256_unpacklo_epi16(vertical.v[2], vertical.v[3]);
  const __m256i c = _mm256_unpackhi_epi16(vertical.v[0], vertical.v[1]);
  const __m256i d = _mm256_unpackhi_epi16(vertical.v[2], vertical.v[3]);
  const __m256i columns01First = _mm256_unpacklo_epi32(a, b);
  const __m256i columns23First = _mm256_unpackhi_epi32(a, b);
  const __m256i columns01Second = _mm256_unpacklo_epi32(c, d);
  const __m256i columns23Second = _mm256_unpackhi_epi32(c, d);
  const Four columns{{_mm256_unpacklo_epi64(columns01First, columns01Second),
                      _mm256_unpackhi_epi64(columns01First, columns01Second),
                      _mm256_unpacklo_epi64(columns23First, columns23Second),
                      _mm256_unpackhi_epi64(columns23First, columns23Second)}};
  return Butterfly(columns);
}

// Residual row of 16 samples, widened.
__attribute__((target("avx2"))) inline __m256i ResidualRow(const uint8_t* s, const uint8_t* p) {
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
                          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// Residual rows of the four 4x4 blocks side by side at s and p (written out: at -O2 a loop over
// the rows keeps them in memory).
__attribute__((target("avx2"))) inline Four ResidualQuad(const uint8_t* s, int strideS, const uint8_t* p,
                                                         int strideP) {
  return Four{{ResidualRow(s, p), ResidualRow(s + strideS, p + strideP), ResidualRow(s + 2 * strideS, p + 2 * strideP),
               ResidualRow(s + 3 * strideS, p + 3 * strideP)}};
}

// Eight samples from `first` widened into the low half, eight from `second` into the high half.
__attribute__((target("avx2"))) inline __m256i LoadWidenedHalves(const uint8_t* first, const uint8_t* second) {
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second))));
}

// Residual rows of two 8-sample-wide pairs of blocks, the first in the low half, the second in the
// high half (the two chroma components of a macroblock).
__attribute__((target("avx2"))) inline Four ResidualPairs(const uint8_t* s0, int strideS0, const uint8_t* p0,
                                                          int strideP0, const uint8_t* s1, int strideS1,
                                                          const uint8_t* p1, int strideP1) {
  Four rows;
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r) {
    rows.v[r] = _mm256_sub_epi16(LoadWidenedHalves(s0 + r * strideS0, s1 + r * strideS1),
                                 LoadWidenedHalves(p0 + r * strideP0, p1 + r * strideP1));
  }
  return rows;
}

}  // namespace sim::tw5864::h264::quad_transform

#endif
