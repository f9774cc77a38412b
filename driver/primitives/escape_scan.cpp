#include "driver/primitives/escape_scan.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr SIZE_T kBlockBytes = 64;

// Bit i of the masks describes byte i of a 64-byte block: nZeroMask a zero byte, nSmallMask a
// byte of 00-03. A byte needs the prevention byte when it is small and the two bytes before it
// are zero; before the block, nTrailingZeros zeros end the output. Returns the positions needing
// one.
ULONG64 EscapePositions(ULONG64 nZeroMask, ULONG64 nSmallMask, ULONG nTrailingZeros) {
  ULONG64 nLastZero = nTrailingZeros >= 1 ? 1 : 0;
  ULONG64 nSecondLastZero = nTrailingZeros >= 2 ? 1 : 0;
  ULONG64 nAfterZero = (nZeroMask << 1) | nLastZero;
  ULONG64 nAfterTwoZeros = (nZeroMask << 2) | (nLastZero << 1) | nSecondLastZero;
  return nSmallMask & nAfterZero & nAfterTwoZeros;
}

// Zero bytes (0-2) that end a whole block without a position needing the prevention byte;
// without branches, as about one block in twelve of a slice ends in a zero.
ULONG TrailingZerosAfterBlock(ULONG64 nZeroMask) {
  ULONG64 nLast = nZeroMask >> 63;
  return static_cast<ULONG>(nLast + (nLast & (nZeroMask >> 62)));
}

}  // namespace

SIZE_T CopyUntilEscapePortable(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes, ULONG nTrailingZeros) {
  SIZE_T k = 0;
  for (; k < nBytes; ++k) {
    UCHAR nByte = pFrom[k];
    if (nTrailingZeros >= 2 && nByte <= 3) break;
    pTo[k] = nByte;
    nTrailingZeros = nByte == 0 ? nTrailingZeros + 1 : 0;
  }
  return k;
}

#if defined(__x86_64__)

namespace {

__attribute__((target("sse2"))) ULONG64 ZeroMask16(__m128i Bytes) {
  return static_cast<ULONG>(_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes, _mm_setzero_si128())));
}

__attribute__((target("sse2"))) ULONG64 SmallMask16(__m128i Bytes) {
  return static_cast<ULONG>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(Bytes, _mm_set1_epi8(3)), Bytes)));
}

__attribute__((target("avx2"))) ULONG64 ZeroMask32(__m256i Bytes) {
  return static_cast<ULONG>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Bytes, _mm256_setzero_si256())));
}

__attribute__((target("avx2"))) ULONG64 SmallMask32(__m256i Bytes) {
  return static_cast<ULONG>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(Bytes, _mm256_set1_epi8(3)), Bytes)));
}

// One 64-byte block in four or two vectors.
struct BLOCK_SSE2 {
  __m128i Bytes[4];
};

struct BLOCK_AVX2 {
  __m256i Bytes[2];
};

__attribute__((target("sse2"))) void LoadBlock(const UCHAR* pFrom, BLOCK_SSE2& Block) {
  for (int q = 0; q < 4; ++q) Block.Bytes[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFrom + 16 * q));
}

__attribute__((target("sse2"))) void StoreBlock(PUCHAR pTo, const BLOCK_SSE2& Block) {
  for (int q = 0; q < 4; ++q) _mm_storeu_si128(reinterpret_cast<__m128i*>(pTo + 16 * q), Block.Bytes[q]);
}

__attribute__((target("avx2"))) void LoadBlock(const UCHAR* pFrom, BLOCK_AVX2& Block) {
  for (int h = 0; h < 2; ++h) Block.Bytes[h] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pFrom + 32 * h));
}

__attribute__((target("avx2"))) void StoreBlock(PUCHAR pTo, const BLOCK_AVX2& Block) {
  for (int h = 0; h < 2; ++h) _mm256_storeu_si256(reinterpret_cast<__m256i*>(pTo + 32 * h), Block.Bytes[h]);
}

__attribute__((target("sse2"))) ULONG64 ZeroMask(const BLOCK_SSE2& Block) {
  return ZeroMask16(Block.Bytes[0]) | ZeroMask16(Block.Bytes[1]) << 16 | ZeroMask16(Block.Bytes[2]) << 32 |
         ZeroMask16(Block.Bytes[3]) << 48;
}

__attribute__((target("sse2"))) ULONG64 SmallMask(const BLOCK_SSE2& Block) {
  return SmallMask16(Block.Bytes[0]) | SmallMask16(Block.Bytes[1]) << 16 | SmallMask16(Block.Bytes[2]) << 32 |
         SmallMask16(Block.Bytes[3]) << 48;
}

__attribute__((target("avx2"))) ULONG64 ZeroMask(const BLOCK_AVX2& Block) {
  return ZeroMask32(Block.Bytes[0]) | ZeroMask32(Block.Bytes[1]) << 32;
}

__attribute__((target("avx2"))) ULONG64 SmallMask(const BLOCK_AVX2& Block) {
  return SmallMask32(Block.Bytes[0]) | SmallMask32(Block.Bytes[1]) << 32;
}

// Positions of the block needing the prevention byte; the small-value test only runs where two
// zeros occur, which most blocks of a slice lack.
template <typename BLOCK>
inline ULONG64 BlockEscapes(const BLOCK& Block, ULONG64 nZeroMask, ULONG nTrailingZeros) {
  if (EscapePositions(nZeroMask, ~ULONG64{0}, nTrailingZeros) == 0) return 0;
  return EscapePositions(nZeroMask, SmallMask(Block), nTrailingZeros);
}

// The scan in whole blocks, then the last partial block: a source shorter than a block goes
// through a zero-padded copy (padding cannot move an escape before the end), a longer one scans
// the 64 bytes ending at nBytes again, counting only positions from k on.
// The versions below flatten it, so each runs with its own instruction set throughout.
template <typename BLOCK>
inline SIZE_T CopyUntilEscapeBlocks(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes, ULONG nTrailingZeros) {
  SIZE_T k = 0;
  for (; k + kBlockBytes <= nBytes; k += kBlockBytes) {
    BLOCK Block;
    LoadBlock(pFrom + k, Block);
    StoreBlock(pTo + k, Block);
    ULONG64 nZeroMask = ZeroMask(Block);
    ULONG64 nEscapes = BlockEscapes(Block, nZeroMask, nTrailingZeros);
    if (nEscapes != 0) return k + static_cast<SIZE_T>(__builtin_ctzll(nEscapes));
    nTrailingZeros = TrailingZerosAfterBlock(nZeroMask);
  }
  if (k == nBytes) return k;
  if (k == 0) {
    alignas(64) UCHAR Padded[kBlockBytes] = {};
    std::memcpy(Padded, pFrom, nBytes);
    std::memcpy(pTo, pFrom, nBytes);
    BLOCK Block;
    LoadBlock(Padded, Block);
    ULONG64 nEscapes = BlockEscapes(Block, ZeroMask(Block), nTrailingZeros) & ((ULONG64{1} << nBytes) - 1);
    return nEscapes == 0 ? nBytes : static_cast<SIZE_T>(__builtin_ctzll(nEscapes));
  }
  // Every byte before k was copied unchanged, so the source itself tells the zeros before each
  // position of the window (the one before the window included: nBase >= 1 here).
  SIZE_T nBase = nBytes - kBlockBytes;
  BLOCK Block;
  LoadBlock(pFrom + nBase, Block);
  StoreBlock(pTo + nBase, Block);
  ULONG nZerosBefore = pFrom[nBase - 1] == 0 ? 1 : 0;
  ULONG64 nEscapes = BlockEscapes(Block, ZeroMask(Block), nZerosBefore);
  nEscapes &= ~((ULONG64{1} << (k - nBase)) - 1);
  return nEscapes == 0 ? nBytes : nBase + static_cast<SIZE_T>(__builtin_ctzll(nEscapes));
}

}  // namespace

__attribute__((target("sse2"), flatten)) SIZE_T CopyUntilEscapeSse2(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes,
                                                           ULONG nTrailingZeros) {
  return CopyUntilEscapeBlocks<BLOCK_SSE2>(pTo, pFrom, nBytes, nTrailingZeros);
}

__attribute__((target("avx2"), flatten)) SIZE_T CopyUntilEscapeAvx2(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes,
                                                           ULONG nTrailingZeros) {
  return CopyUntilEscapeBlocks<BLOCK_AVX2>(pTo, pFrom, nBytes, nTrailingZeros);
}

COPY_UNTIL_ESCAPE_ROUTINE ChooseCopyUntilEscape() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return CopyUntilEscapeAvx2;
  return CopyUntilEscapeSse2;
}

#else

COPY_UNTIL_ESCAPE_ROUTINE ChooseCopyUntilEscape() { return CopyUntilEscapePortable; }

#endif
