#include "driver/primitives/chroma_split.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

void SplitChromaPairsPortable(const UCHAR* pPairs, PUCHAR pCb, PUCHAR pCr, SIZE_T nPairs) {
  for (SIZE_T i = 0; i < nPairs; ++i) {
    pCb[i] = pPairs[2 * i];
    pCr[i] = pPairs[2 * i + 1];
  }
}

#if defined(__x86_64__)

__attribute__((target("sse2"))) void SplitChromaPairsSse2(const UCHAR* pPairs, PUCHAR pCb, PUCHAR pCr, SIZE_T nPairs) {
  const __m128i LowBytes = _mm_set1_epi16(0x00FF);
  SIZE_T i = 0;
  for (; i + 16 <= nPairs; i += 16) {
    __m128i First = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pPairs + 2 * i));
    __m128i Second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pPairs + 2 * i + 16));
    // Each 16-bit lane holds one pair, Cb in its low byte; packing the halves of 16 lanes gives 16 bytes.
    __m128i Cb = _mm_packus_epi16(_mm_and_si128(First, LowBytes), _mm_and_si128(Second, LowBytes));
    __m128i Cr = _mm_packus_epi16(_mm_srli_epi16(First, 8), _mm_srli_epi16(Second, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pCb + i), Cb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pCr + i), Cr);
  }
  SplitChromaPairsPortable(pPairs + 2 * i, pCb + i, pCr + i, nPairs - i);
}

__attribute__((target("avx2"))) void SplitChromaPairsAvx2(const UCHAR* pPairs, PUCHAR pCb, PUCHAR pCr, SIZE_T nPairs) {
  // Within each 128-bit lane: the eight Cb bytes first, then the eight Cr bytes.
  const __m256i Gather = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10, 12,
                                          14, 1, 3, 5, 7, 9, 11, 13, 15);
  SIZE_T i = 0;
  for (; i + 32 <= nPairs; i += 32) {
    // After the shuffle and the quarter permutation each vector holds 16 Cb bytes, then 16 Cr.
    __m256i First = _mm256_permute4x64_epi64(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pPairs + 2 * i)), Gather), 0xD8);
    __m256i Second = _mm256_permute4x64_epi64(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pPairs + 2 * i + 32)), Gather), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pCb + i), _mm256_permute2x128_si256(First, Second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pCr + i), _mm256_permute2x128_si256(First, Second, 0x31));
  }
  SplitChromaPairsSse2(pPairs + 2 * i, pCb + i, pCr + i, nPairs - i);
}

__attribute__((target("avx512f,avx512bw"))) void SplitChromaPairsAvx512(const UCHAR* pPairs, PUCHAR pCb, PUCHAR pCr,
                                                                       SIZE_T nPairs) {
  SIZE_T i = 0;
  for (; i + 32 <= nPairs; i += 32) {
    // 32 pairs as 16-bit words, Cb in the low byte of each: narrowing keeps the low bytes. (The
    // all-ones mask form only avoids a compiler warning about the unmasked one's undefined source.)
    __m512i Pairs = _mm512_loadu_si512(pPairs + 2 * i);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pCb + i), _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, Pairs));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pCr + i),
                        _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, _mm512_srli_epi16(Pairs, 8)));
  }
  SplitChromaPairsSse2(pPairs + 2 * i, pCb + i, pCr + i, nPairs - i);
}

SPLIT_CHROMA_ROUTINE ChooseSplitChromaRoutine() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw")) return SplitChromaPairsAvx512;
  if (__builtin_cpu_supports("avx2")) return SplitChromaPairsAvx2;
  return SplitChromaPairsSse2;
}

#else

SPLIT_CHROMA_ROUTINE ChooseSplitChromaRoutine() { return SplitChromaPairsPortable; }

#endif
