/*
 * Computes the sum of absolute differences between two square sample blocks of the same size, each
 * with its own stride. On x86-64, blocks 16 or 8 samples wide use SSE2 psadbw; every other case
 * uses a plain per-sample loop.
 */
#pragma once

#include <cstdint>
#include <cstdlib>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace sim::tw5864::h264 {

// Sum of absolute differences of a size x size block.
template <int Size>
int32_t BlockSad(const uint8_t* a, int strideA, const uint8_t* b, int strideB) {
#if defined(__x86_64__)
  if constexpr (Size == 16 || Size == 8) {
    // One psadbw per row (two rows per vector for 8 samples).
    __m128i sum = _mm_setzero_si128();
    // Rows of 8 are taken in pairs, so Size 8 needs four iterations.
    for (int row = 0; row < Size; row += (Size == 16 ? 1 : 2)) {
      __m128i x;
      __m128i y;
      if constexpr (Size == 16) {
        x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + row * strideA));
        y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + row * strideB));
      } else {
        // Two 8-sample rows fill one 16-byte vector, with the row in the low half and the next row
        // in the high half.
        x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + row * strideA)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + (row + 1) * strideA)));
        y = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + row * strideB)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + (row + 1) * strideB)));
      }
      sum = _mm_add_epi64(sum, _mm_sad_epu8(x, y));
    }
    // psadbw leaves one sum in each 64-bit half, and the two halves are added here.
    return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
  }
#endif
  int32_t sad = 0;
  for (int row = 0; row < Size; ++row) {
    for (int column = 0; column < Size; ++column) {
      sad += std::abs(int32_t{a[row * strideA + column]} - int32_t{b[row * strideB + column]});
    }
  }
  return sad;
}

}  // namespace sim::tw5864::h264
