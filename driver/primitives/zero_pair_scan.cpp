#include "driver/primitives/zero_pair_scan.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr SIZE_T kBlockBytes = 64;

// Bit i of nZeroMask marks a zero byte at offset i of the block. A pair is marked at its second
// byte; nCarry is the mark of the previous block's last byte. Returns the offset of the first
// pair's first byte relative to the block (-1 when the pair straddles the blocks), or kBlockBytes.
LONG_PTR FirstZeroPair(ULONG64 nZeroMask, ULONG64 nCarry) {
  ULONG64 nPairs = nZeroMask & ((nZeroMask << 1) | nCarry);
  if (nPairs == 0) return static_cast<LONG_PTR>(kBlockBytes);
  return static_cast<LONG_PTR>(__builtin_ctzll(nPairs)) - 1;
}

}  // namespace

SIZE_T CopyUntilZeroPairPortable(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes) {
  SIZE_T k = 0;
  while (k + 1 < nBytes && !(pFrom[k] == 0 && pFrom[k + 1] == 0)) ++k;
  std::memcpy(pTo, pFrom, k);
  return k;
}

#if defined(__x86_64__)

namespace {

__attribute__((target("sse2"))) ULONG64 ZeroMask16(__m128i Bytes) {
  return static_cast<ULONG>(_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes, _mm_setzero_si128())));
}

__attribute__((target("avx2"))) ULONG64 ZeroMask32(__m256i Bytes) {
  return static_cast<ULONG>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Bytes, _mm256_setzero_si256())));
}

// The last, partial block of a scan that stopped at k: the block ending at nBytes is scanned again
// over its overlap with what was copied, and only pairs ending at k or later count (a pair may
// start at k - 1). Returns what the routine returns.
SIZE_T FinishWithLastBlock(SIZE_T k, SIZE_T nBytes, ULONG64 nZeroMask) {
  SIZE_T nBase = nBytes - kBlockBytes;
  ULONG64 nPairs = nZeroMask & (nZeroMask << 1);
  nPairs &= ~((ULONG64{1} << (k - nBase)) - 1);
  if (nPairs == 0) return nBytes;
  return nBase + static_cast<SIZE_T>(__builtin_ctzll(nPairs)) - 1;
}

}  // namespace

__attribute__((target("sse2"))) SIZE_T CopyUntilZeroPairSse2(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes) {
  SIZE_T k = 0;
  ULONG64 nCarry = 0;
  for (; k + kBlockBytes <= nBytes; k += kBlockBytes) {
    __m128i Bytes[4];
    for (int q = 0; q < 4; ++q) {
      Bytes[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFrom + k + 16 * q));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pTo + k + 16 * q), Bytes[q]);
    }
    ULONG64 nZeroMask =
        ZeroMask16(Bytes[0]) | ZeroMask16(Bytes[1]) << 16 | ZeroMask16(Bytes[2]) << 32 | ZeroMask16(Bytes[3]) << 48;
    LONG_PTR nPair = FirstZeroPair(nZeroMask, nCarry);
    if (nPair < static_cast<LONG_PTR>(kBlockBytes)) return k + nPair;
    nCarry = nZeroMask >> 63;
  }
  if (k == nBytes) return k;
  if (k == 0) return CopyUntilZeroPairPortable(pTo, pFrom, nBytes);  // shorter than a block
  // The tail: the last 64 bytes once more, rather than byte by byte.
  SIZE_T nBase = nBytes - kBlockBytes;
  __m128i Bytes[4];
  for (int q = 0; q < 4; ++q) {
    Bytes[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFrom + nBase + 16 * q));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pTo + nBase + 16 * q), Bytes[q]);
  }
  return FinishWithLastBlock(
      k, nBytes,
      ZeroMask16(Bytes[0]) | ZeroMask16(Bytes[1]) << 16 | ZeroMask16(Bytes[2]) << 32 | ZeroMask16(Bytes[3]) << 48);
}

__attribute__((target("avx2"))) SIZE_T CopyUntilZeroPairAvx2(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes) {
  SIZE_T k = 0;
  ULONG64 nCarry = 0;
  for (; k + kBlockBytes <= nBytes; k += kBlockBytes) {
    __m256i Low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pFrom + k));
    __m256i High = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pFrom + k + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pTo + k), Low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pTo + k + 32), High);
    ULONG64 nZeroMask = ZeroMask32(Low) | ZeroMask32(High) << 32;
    LONG_PTR nPair = FirstZeroPair(nZeroMask, nCarry);
    if (nPair < static_cast<LONG_PTR>(kBlockBytes)) return k + nPair;
    nCarry = nZeroMask >> 63;
  }
  if (k == nBytes) return k;
  if (k == 0) return CopyUntilZeroPairPortable(pTo, pFrom, nBytes);  // shorter than a block
  SIZE_T nBase = nBytes - kBlockBytes;
  __m256i Low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pFrom + nBase));
  __m256i High = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pFrom + nBase + 32));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pTo + nBase), Low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pTo + nBase + 32), High);
  return FinishWithLastBlock(k, nBytes, ZeroMask32(Low) | ZeroMask32(High) << 32);
}

COPY_UNTIL_ZERO_PAIR_ROUTINE ChooseCopyUntilZeroPair() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return CopyUntilZeroPairAvx2;
  return CopyUntilZeroPairSse2;
}

#else

COPY_UNTIL_ZERO_PAIR_ROUTINE ChooseCopyUntilZeroPair() { return CopyUntilZeroPairPortable; }

#endif
