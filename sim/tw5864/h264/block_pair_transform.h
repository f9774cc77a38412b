// The forward 4x4 transform of two side-by-side blocks in 16-bit lanes, shared by the coder's
// vector tiers. Exact: residuals lie in -255..255 and the transform gains at most 36.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

namespace sim::tw5864::h264::pair_transform {

// Four vectors, one per row or per frequency.
struct Four {
  __m128i v[4];
};

// One 4-point forward butterfly applied lane by lane.
__attribute__((target("sse2"))) inline Four Butterfly(const Four& x) {
  const __m128i s03 = _mm_add_epi16(x.v[0], x.v[3]);
  const __m128i d03 = _mm_sub_epi16(x.v[0], x.v[3]);
  const __m128i s12 = _mm_add_epi16(x.v[1], x.v[2]);
  const __m128i d12 = _mm_sub_epi16(x.v[1], x.v[2]);
  return Four{{_mm_add_epi16(s03, s12), _mm_add_epi16(_mm_add_epi16(d03, d03), d12), _mm_sub_epi16(s03, s12),
               _mm_sub_epi16(d03, _mm_add_epi16(d12, d12))}};
}

// Rows r0..r3 of two side-by-side 4x4 blocks (columns in lanes 0-3 and 4-7) to their coefficients:
// result.v[k] holds horizontal frequency k, lanes 0-3 the vertical frequencies of the first block,
// lanes 4-7 those of the second; so lane j of v[k] is position (j % 4) * 4 + k of block j / 4.
__attribute__((target("sse2"))) inline Four TransformBlockPair(const Four& rows) {
  const Four vertical = Butterfly(rows);  // v[j]: vertical frequency j, columns in lanes
  const __m128i a = _mm_unpacklo_epi16(vertical.v[0], vertical.v[1]);
  const __m128i b = _mm_unpacklo_epi16(vertical.v[2], vertical.v[3]);
  const __m128i c = _mm_unpackhi_epi16(vertical.v[0], vertical.v[1]);
  const __m128i d = _mm_unpackhi_epi16(vertical.v[2], vertical.v[3]);
  const __m128i columns01First = _mm_unpacklo_epi32(a, b);
  const __m128i columns23First = _mm_unpackhi_epi32(a, b);
  const __m128i columns01Second = _mm_unpacklo_epi32(c, d);
  const __m128i columns23Second = _mm_unpackhi_epi32(c, d);
  const Four columns{{_mm_unpacklo_epi64(columns01First, columns01Second),
                      _mm_unpackhi_epi64(columns01First, columns01Second),
                      _mm_unpacklo_epi64(columns23First, columns23Second),
                      _mm_unpackhi_epi64(columns23First, columns23Second)}};
  return Butterfly(columns);
}

__attribute__((target("sse2"))) inline __m128i LoadWidened8(const uint8_t* samples) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples)), _mm_setzero_si128());
}

// Residual rows of the two 4x4 blocks side by side at (x, y).
__attribute__((target("sse2"))) inline Four ResidualPair(const uint8_t* s, int strideS, const uint8_t* p,
                                                         int strideP) {
  Four rows;
  for (int row = 0; row < 4; ++row) {
    rows.v[row] = _mm_sub_epi16(LoadWidened8(s + row * strideS), LoadWidened8(p + row * strideP));
  }
  return rows;
}

}  // namespace sim::tw5864::h264::pair_transform

#endif
