/*
 * Sums absolute differences between a macroblock's source samples and its prediction, per 4x4 luma
 * block, per 4x4 chroma block and per plane, for one macroblock or for a whole row of them. The
 * plain loops are the reference. The SSE2 and AVX2 versions reach the same sums with byte-wise
 * absolute differences and psadbw over eight-byte groups. They also sum again with only the first
 * four bytes of each group kept, so that the whole minus that part splits each group into its left
 * and right block. On x86-64 the tier lists go from narrowest to widest, and the public entry
 * points run the last entry, chosen once. Each macroblock is read as 16x16 luma at a 16-sample
 * step and as 8x8 per chroma component at an 8-sample step.
 */
#include "sim/tw5864/h264/macroblock_sad.h"

#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sim::tw5864::h264 {
namespace {

using SadRoutine = MacroblockSadRoutine;

// The largest 4x4 sum is 16 * 255 = 4080, well inside int32_t.
int32_t PortableSad(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int width, int height) {
  int32_t sad = 0;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      sad += std::abs(int32_t{a[row * strideA + column]} - int32_t{b[row * strideB + column]});
    }
  }
  return sad;
}

}  // namespace

void ComputeMacroblockSadsPortable(const MacroblockSamples& s, const MacroblockSamples& p, MacroblockSads& sads) {
  sads.luma = 0;
  for (int block = 0; block < 16; ++block) {
    // For block 6, row 6 / 4 = 1 puts it four sample rows down, and column 6 % 4 = 2 puts it eight
    // samples to the right.
    const int offsetS = (block / 4) * 4 * s.strides[0] + (block % 4) * 4;
    const int offsetP = (block / 4) * 4 * p.strides[0] + (block % 4) * 4;
    sads.luma4x4[block] = PortableSad(s.planes[0] + offsetS, s.strides[0], p.planes[0] + offsetP, p.strides[0], 4, 4);
    sads.luma += sads.luma4x4[block];
  }
  for (int c = 0; c < 2; ++c) {
    sads.chroma[c] = 0;
    for (int block = 0; block < 4; ++block) {
      // A chroma component is 8x8, so it has two blocks per row: block 3 starts four rows down and
      // four samples to the right.
      const int offsetS = (block / 2) * 4 * s.strides[1 + c] + (block % 2) * 4;
      const int offsetP = (block / 2) * 4 * p.strides[1 + c] + (block % 2) * 4;
      sads.chroma4x4[c][block] = PortableSad(s.planes[1 + c] + offsetS, s.strides[1 + c], p.planes[1 + c] + offsetP,
                                             p.strides[1 + c], 4, 4);
      sads.chroma[c] += sads.chroma4x4[c][block];
    }
  }
}

namespace {

#if defined(__x86_64__)

// Byte-wise |a - b|.
__attribute__((target("sse2"))) inline __m128i AbsDiff(__m128i a, __m128i b) {
  // Unsigned saturating subtraction gives 0 in one direction and the difference in the other, so
  // the OR is the absolute value: a = 10, b = 30 gives 0 | 20 = 20.
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// The four 4x4 blocks of an 8x8 chroma component: rows r and r + 4 side by side in one vector, so
// the masked sums give the left blocks and the rest of the row sums the right ones.
__attribute__((target("sse2"))) void ChromaBlockSadsSse2(const uint8_t* s, int strideS, const uint8_t* p, int strideP,
                                                         int32_t (&blocks)[4], int32_t& total) {
  // _mm_set_epi32 lists elements from the highest down, so -1 lands in 32-bit elements 0 and 2,
  // and the AND keeps the first four bytes of each 64-bit group.
  const __m128i firstHalves = _mm_set_epi32(0, -1, 0, -1);
  const __m128i zero = _mm_setzero_si128();
  __m128i eights = zero;
  __m128i fours = zero;
  for (int row = 0; row < 4; ++row) {
    // The low 64 bits hold row r (blocks 0 and 1), and the high 64 bits hold row r + 4 (blocks 2
    // and 3).
    const __m128i a = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + row * strideS)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + (row + 4) * strideS)));
    const __m128i b = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + row * strideP)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (row + 4) * strideP)));
    const __m128i d = AbsDiff(a, b);
    eights = _mm_add_epi64(eights, _mm_sad_epu8(d, zero));
    fours = _mm_add_epi64(fours, _mm_sad_epu8(_mm_and_si128(d, firstHalves), zero));
  }
  const __m128i seconds = _mm_sub_epi64(eights, fours);
  // Shuffle 0x08 moves the low 32 bits of each 64-bit lane into elements 0 and 1. The unpack then
  // interleaves them as block 0, block 1, block 2, block 3.
  const __m128i ordered = _mm_unpacklo_epi32(_mm_shuffle_epi32(fours, 0x08), _mm_shuffle_epi32(seconds, 0x08));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks), ordered);
  // Each 64-bit lane of eights holds half the component (at most 32 * 255), so adding the low 32
  // bits of both lanes gives the whole.
  total = _mm_cvtsi128_si32(eights) + _mm_cvtsi128_si32(_mm_srli_si128(eights, 8));
}

// One stripe of four luma rows: the sums of its four 4x4 blocks. psadbw adds groups of eight
// bytes; masking every other group of four splits them.
__attribute__((target("sse2"))) __m128i StripeSadsSse2(const uint8_t* s, int strideS, const uint8_t* p, int strideP) {
  const __m128i firstHalves = _mm_set_epi32(0, -1, 0, -1);
  const __m128i zero = _mm_setzero_si128();
  __m128i eights = zero;
  __m128i fours = zero;
  for (int row = 0; row < 4; ++row) {
    const __m128i d = AbsDiff(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + row * strideS)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + row * strideP)));
    eights = _mm_add_epi64(eights, _mm_sad_epu8(d, zero));
    fours = _mm_add_epi64(fours, _mm_sad_epu8(_mm_and_si128(d, firstHalves), zero));
  }
  // 64-bit lanes hold small sums: [fours0, fours1] and [eights0 - fours0, eights1 - fours1].
  const __m128i seconds = _mm_sub_epi64(eights, fours);
  // Blocks 0..3 = fours0, seconds0, fours1, seconds1.
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(fours, 0x08), _mm_shuffle_epi32(seconds, 0x08));
}

__attribute__((target("sse2"))) void SadsSse2(const MacroblockSamples& s, const MacroblockSamples& p,
                                              MacroblockSads& sads) {
  __m128i total = _mm_setzero_si128();
  // Each stripe's four block sums are stored at luma4x4[4 * stripe], which keeps raster order.
  for (int stripe = 0; stripe < 4; ++stripe) {
    const __m128i blocks = StripeSadsSse2(s.planes[0] + stripe * 4 * s.strides[0], s.strides[0],
                                          p.planes[0] + stripe * 4 * p.strides[0], p.strides[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sads.luma4x4 + 4 * stripe), blocks);
    total = _mm_add_epi32(total, blocks);
  }
  // With total = [a, b, c, d], adding it shifted by eight bytes gives [a + c, b + d, ...], and a
  // shift by four then puts a + b + c + d in element 0.
  total = _mm_add_epi32(total, _mm_srli_si128(total, 8));
  total = _mm_add_epi32(total, _mm_srli_si128(total, 4));
  sads.luma = _mm_cvtsi128_si32(total);
  for (int c = 0; c < 2; ++c) {
    ChromaBlockSadsSse2(s.planes[1 + c], s.strides[1 + c], p.planes[1 + c], p.strides[1 + c], sads.chroma4x4[c],
                        sads.chroma[c]);
  }
}

// Two stripes at once, one per 128-bit lane.
__attribute__((target("avx2"))) __m256i StripePairSadsAvx2(const uint8_t* s, int strideS, const uint8_t* p,
                                                           int strideP) {
  const __m256i firstHalves = _mm256_set_epi32(0, -1, 0, -1, 0, -1, 0, -1);
  const __m256i zero = _mm256_setzero_si256();
  __m256i eights = zero;
  __m256i fours = zero;
  for (int row = 0; row < 4; ++row) {
    // The low 128 bits take row r of the first stripe, and the high 128 bits take the same row of
    // the next stripe, four rows lower, so each lane computes one stripe.
    const __m256i a = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + row * strideS))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + (row + 4) * strideS)), 1);
    const __m256i b = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + row * strideP))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (row + 4) * strideP)), 1);
    const __m256i d = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
    eights = _mm256_add_epi64(eights, _mm256_sad_epu8(d, zero));
    fours = _mm256_add_epi64(fours, _mm256_sad_epu8(_mm256_and_si256(d, firstHalves), zero));
  }
  const __m256i seconds = _mm256_sub_epi64(eights, fours);
  // The AVX2 shuffle and unpack act inside each 128-bit lane. This yields eight sums in raster
  // order: the first stripe's four blocks, then the second's.
  return _mm256_unpacklo_epi32(_mm256_shuffle_epi32(fours, 0x08), _mm256_shuffle_epi32(seconds, 0x08));
}

__attribute__((target("avx2"))) void SadsAvx2(const MacroblockSamples& s, const MacroblockSamples& p,
                                              MacroblockSads& sads) {
  __m256i total = _mm256_setzero_si256();
  // Pair 0 covers rows 0..7 (blocks 0..7), and pair 1 covers rows 8..15 (blocks 8..15).
  for (int pair = 0; pair < 2; ++pair) {
    const __m256i blocks = StripePairSadsAvx2(s.planes[0] + pair * 8 * s.strides[0], s.strides[0],
                                              p.planes[0] + pair * 8 * p.strides[0], p.strides[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sads.luma4x4 + 8 * pair), blocks);
    total = _mm256_add_epi32(total, blocks);
  }
  // Folds the two lanes into one 128-bit vector, then reduces its four elements the same way as
  // SadsSse2.
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
  sads.luma = _mm_cvtsi128_si32(sum);
  // Chroma has no AVX2 form here and reuses the SSE2 routine.
  for (int c = 0; c < 2; ++c) {
    ChromaBlockSadsSse2(s.planes[1 + c], s.strides[1 + c], p.planes[1 + c], p.strides[1 + c], sads.chroma4x4[c],
                        sads.chroma[c]);
  }
}

// The row in stripes: four luma rows at a time across every macroblock, then each chroma
// component's eight rows.
__attribute__((target("sse2"))) void RowSadsSse2(const MacroblockSamples& s, const MacroblockSamples& p, int mbCount,
                                                 MacroblockSads* sads) {
  // The stripe is the outer loop: every macroblock's four-row luma stripe is read before the next
  // four rows, with macroblocks 16 samples apart.
  for (int stripe = 0; stripe < 4; ++stripe) {
    const uint8_t* sourceRow = s.planes[0] + stripe * 4 * s.strides[0];
    const uint8_t* predictionRow = p.planes[0] + stripe * 4 * p.strides[0];
    for (int mb = 0; mb < mbCount; ++mb) {
      const __m128i blocks = StripeSadsSse2(sourceRow + mb * 16, s.strides[0], predictionRow + mb * 16, p.strides[0]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sads[mb].luma4x4 + 4 * stripe), blocks);
    }
  }
  // Luma totals are added up afterwards from the stored block sums, because each stripe pass fills
  // only a quarter of each macroblock's luma4x4.
  for (int mb = 0; mb < mbCount; ++mb) {
    __m128i total = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sads[mb].luma4x4)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(sads[mb].luma4x4 + 4)));
    total = _mm_add_epi32(total, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sads[mb].luma4x4 + 8)));
    total = _mm_add_epi32(total, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sads[mb].luma4x4 + 12)));
    total = _mm_add_epi32(total, _mm_srli_si128(total, 8));
    total = _mm_add_epi32(total, _mm_srli_si128(total, 4));
    sads[mb].luma = _mm_cvtsi128_si32(total);
  }
  for (int c = 0; c < 2; ++c) {
    for (int mb = 0; mb < mbCount; ++mb) {
      // Chroma macroblocks are 8 samples apart within each component.
      ChromaBlockSadsSse2(s.planes[1 + c] + mb * 8, s.strides[1 + c], p.planes[1 + c] + mb * 8, p.strides[1 + c],
                          sads[mb].chroma4x4[c], sads[mb].chroma[c]);
    }
  }
}

// The luma of two macroblocks per pass (one per 128-bit lane), the chroma of four (one per 64-bit
// group); a row's last macroblocks that do not fill a pass take the SSE2 routine's way.
__attribute__((target("avx2"))) void RowSadsAvx2(const MacroblockSamples& s, const MacroblockSamples& p, int mbCount,
                                                 MacroblockSads* sads) {
  const __m256i firstHalves = _mm256_set_epi32(0, -1, 0, -1, 0, -1, 0, -1);
  const __m256i zero = _mm256_setzero_si256();
  // Rounds down to even: mbCount = 45 gives 44 paired macroblocks and leaves index 44 to the SSE2
  // stripe.
  const int pairedMbs = mbCount & ~1;
  for (int stripe = 0; stripe < 4; ++stripe) {
    const uint8_t* sourceRow = s.planes[0] + stripe * 4 * s.strides[0];
    const uint8_t* predictionRow = p.planes[0] + stripe * 4 * p.strides[0];
    for (int mb = 0; mb < pairedMbs; mb += 2) {
      __m256i eights = zero;
      __m256i fours = zero;
      for (int row = 0; row < 4; ++row) {
        // A 32-byte load covers two adjacent macroblocks' 16-sample rows, so each 128-bit lane
        // yields one macroblock's four block sums.
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sourceRow + row * s.strides[0] + mb * 16));
        const __m256i b =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(predictionRow + row * p.strides[0] + mb * 16));
        const __m256i d = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
        eights = _mm256_add_epi64(eights, _mm256_sad_epu8(d, zero));
        fours = _mm256_add_epi64(fours, _mm256_sad_epu8(_mm256_and_si256(d, firstHalves), zero));
      }
      const __m256i seconds = _mm256_sub_epi64(eights, fours);
      const __m256i blocks =
          _mm256_unpacklo_epi32(_mm256_shuffle_epi32(fours, 0x08), _mm256_shuffle_epi32(seconds, 0x08));
      // The low lane goes to macroblock mb, and the high lane to mb + 1.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sads[mb].luma4x4 + 4 * stripe), _mm256_castsi256_si128(blocks));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sads[mb + 1].luma4x4 + 4 * stripe),
                       _mm256_extracti128_si256(blocks, 1));
    }
    if (pairedMbs < mbCount) {
      const __m128i blocks = StripeSadsSse2(sourceRow + pairedMbs * 16, s.strides[0],
                                            predictionRow + pairedMbs * 16, p.strides[0]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sads[pairedMbs].luma4x4 + 4 * stripe), blocks);
    }
  }
  for (int mb = 0; mb < mbCount; ++mb) {
    // Adds the stored sums of stripes 0..1 to those of stripes 2..3 element by element, then folds
    // lanes and elements as SadsSse2 does.
    const __m256i halves = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sads[mb].luma4x4)),
                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sads[mb].luma4x4 + 8)));
    __m128i total = _mm_add_epi32(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
    total = _mm_add_epi32(total, _mm_srli_si128(total, 8));
    total = _mm_add_epi32(total, _mm_srli_si128(total, 4));
    sads[mb].luma = _mm_cvtsi128_si32(total);
  }
  // Rounds down to a multiple of four: 45 gives 44, and the last macroblock goes to
  // ChromaBlockSadsSse2.
  const int quadMbs = mbCount & ~3;
  for (int c = 0; c < 2; ++c) {
    const uint8_t* sourcePlane = s.planes[1 + c];
    const uint8_t* predictionPlane = p.planes[1 + c];
    for (int mb = 0; mb < quadMbs; mb += 4) {
      __m256i eights[2] = {zero, zero};  // top and bottom block rows
      __m256i fours[2] = {zero, zero};
      for (int row = 0; row < 8; ++row) {
        // A 32-byte load spans four macroblocks' 8-sample chroma rows, one per 64-bit group, so
        // psadbw keeps each macroblock's row sum in its own group.
        const __m256i a =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sourcePlane + row * s.strides[1 + c] + mb * 8));
        const __m256i b =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(predictionPlane + row * p.strides[1 + c] + mb * 8));
        const __m256i d = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
        // Rows 0..3 add into index 0 (the top blocks), and rows 4..7 add into index 1 (the bottom
        // blocks).
        eights[row / 4] = _mm256_add_epi64(eights[row / 4], _mm256_sad_epu8(d, zero));
        fours[row / 4] = _mm256_add_epi64(fours[row / 4], _mm256_sad_epu8(_mm256_and_si256(d, firstHalves), zero));
      }
      // _mm256_store_si256 needs 32-byte alignment, hence the alignas.
      alignas(32) int64_t sums[2][2][4];  // [top/bottom][left/whole][macroblock]
      for (int half = 0; half < 2; ++half) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums[half][0]), fours[half]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums[half][1]), eights[half]);
      }
      for (int i = 0; i < 4; ++i) {
        int32_t(&blocks)[4] = sads[mb + i].chroma4x4[c];
        // Left blocks are the masked sums, and right blocks are the whole minus the left. For
        // example, a top whole of 300 and a top left of 120 give block 1 = 180.
        blocks[0] = static_cast<int32_t>(sums[0][0][i]);
        blocks[1] = static_cast<int32_t>(sums[0][1][i] - sums[0][0][i]);
        blocks[2] = static_cast<int32_t>(sums[1][0][i]);
        blocks[3] = static_cast<int32_t>(sums[1][1][i] - sums[1][0][i]);
        // The component total is the top whole plus the bottom whole.
        sads[mb + i].chroma[c] = static_cast<int32_t>(sums[0][1][i] + sums[1][1][i]);
      }
    }
    for (int mb = quadMbs; mb < mbCount; ++mb) {
      ChromaBlockSadsSse2(sourcePlane + mb * 8, s.strides[1 + c], predictionPlane + mb * 8, p.strides[1 + c],
                          sads[mb].chroma4x4[c], sads[mb].chroma[c]);
    }
  }
}

std::vector<SadRoutine> AvailableTiers() {
  // Sets up the processor feature data that __builtin_cpu_supports reads.
  __builtin_cpu_init();
  // SSE2 is part of the x86-64 baseline, so it is listed without a check. The list grows from
  // narrowest to widest, which the .back() calls below rely on.
  std::vector<SadRoutine> tiers{ComputeMacroblockSadsPortable, SadsSse2};
  if (__builtin_cpu_supports("avx2")) tiers.push_back(SadsAvx2);
  return tiers;
}

std::vector<MacroblockRowSadRoutine> AvailableRowTiers() {
  __builtin_cpu_init();
  std::vector<MacroblockRowSadRoutine> tiers{ComputeMacroblockRowSadsPortable, RowSadsSse2};
  if (__builtin_cpu_supports("avx2")) tiers.push_back(RowSadsAvx2);
  return tiers;
}

#else

// Other architectures have only the plain loops, so every entry point runs them.
std::vector<SadRoutine> AvailableTiers() { return {ComputeMacroblockSadsPortable}; }
std::vector<MacroblockRowSadRoutine> AvailableRowTiers() { return {ComputeMacroblockRowSadsPortable}; }

#endif

}  // namespace

std::vector<MacroblockSadRoutine> MacroblockSadTiers() { return AvailableTiers(); }
std::vector<MacroblockRowSadRoutine> MacroblockRowSadTiers() { return AvailableRowTiers(); }

void ComputeMacroblockRowSadsPortable(const MacroblockSamples& source, const MacroblockSamples& prediction,
                                      int mbCount, MacroblockSads* sads) {
  for (int mb = 0; mb < mbCount; ++mb) {
    // Moves each plane pointer to macroblock mb: 16 luma samples and 8 chroma samples per
    // macroblock.
    const MacroblockSamples s{{source.planes[0] + mb * 16, source.planes[1] + mb * 8, source.planes[2] + mb * 8},
                              {source.strides[0], source.strides[1], source.strides[2]}};
    const MacroblockSamples p{
        {prediction.planes[0] + mb * 16, prediction.planes[1] + mb * 8, prediction.planes[2] + mb * 8},
        {prediction.strides[0], prediction.strides[1], prediction.strides[2]}};
    ComputeMacroblockSadsPortable(s, p, sads[mb]);
  }
}

void ComputeMacroblockRowSads(const MacroblockSamples& source, const MacroblockSamples& prediction, int mbCount,
                              MacroblockSads* sads) {
  // A function-local static is initialised once, on the first call, even with concurrent callers,
  // so the processor is probed once and later calls go straight through the pointer.
  static const MacroblockRowSadRoutine routine = AvailableRowTiers().back();  // the widest
  routine(source, prediction, mbCount, sads);
}

void ComputeMacroblockSads(const MacroblockSamples& source, const MacroblockSamples& prediction,
                           MacroblockSads& sads) {
  // This is chosen once in the same way, from the single-macroblock tiers.
  static const SadRoutine routine = AvailableTiers().back();  // the widest
  routine(source, prediction, sads);
}

}  // namespace sim::tw5864::h264
