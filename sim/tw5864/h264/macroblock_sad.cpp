#include "sim/tw5864/h264/macroblock_sad.h"

#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sim::tw5864::h264 {
namespace {

using SadRoutine = MacroblockSadRoutine;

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
    const int offsetS = (block / 4) * 4 * s.strides[0] + (block % 4) * 4;
    const int offsetP = (block / 4) * 4 * p.strides[0] + (block % 4) * 4;
    sads.luma4x4[block] = PortableSad(s.planes[0] + offsetS, s.strides[0], p.planes[0] + offsetP, p.strides[0], 4, 4);
    sads.luma += sads.luma4x4[block];
  }
  for (int c = 0; c < 2; ++c) {
    sads.chroma[c] = PortableSad(s.planes[1 + c], s.strides[1 + c], p.planes[1 + c], p.strides[1 + c], 8, 8);
  }
}

namespace {

#if defined(__x86_64__)

// Byte-wise |a - b|.
__attribute__((target("sse2"))) inline __m128i AbsDiff(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

__attribute__((target("sse2"))) int32_t ChromaSadSse2(const uint8_t* s, int strideS, const uint8_t* p, int strideP) {
  __m128i sum = _mm_setzero_si128();
  for (int row = 0; row < 8; row += 2) {
    const __m128i a = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + row * strideS)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + (row + 1) * strideS)));
    const __m128i b = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + row * strideP)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (row + 1) * strideP)));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(a, b));
  }
  return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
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
  for (int stripe = 0; stripe < 4; ++stripe) {
    const __m128i blocks = StripeSadsSse2(s.planes[0] + stripe * 4 * s.strides[0], s.strides[0],
                                          p.planes[0] + stripe * 4 * p.strides[0], p.strides[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sads.luma4x4 + 4 * stripe), blocks);
    total = _mm_add_epi32(total, blocks);
  }
  total = _mm_add_epi32(total, _mm_srli_si128(total, 8));
  total = _mm_add_epi32(total, _mm_srli_si128(total, 4));
  sads.luma = _mm_cvtsi128_si32(total);
  for (int c = 0; c < 2; ++c) {
    sads.chroma[c] = ChromaSadSse2(s.planes[1 + c], s.strides[1 + c], p.planes[1 + c], p.strides[1 + c]);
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
  return _mm256_unpacklo_epi32(_mm256_shuffle_epi32(fours, 0x08), _mm256_shuffle_epi32(seconds, 0x08));
}

__attribute__((target("avx2"))) void SadsAvx2(const MacroblockSamples& s, const MacroblockSamples& p,
                                              MacroblockSads& sads) {
  __m256i total = _mm256_setzero_si256();
  for (int pair = 0; pair < 2; ++pair) {
    const __m256i blocks = StripePairSadsAvx2(s.planes[0] + pair * 8 * s.strides[0], s.strides[0],
                                              p.planes[0] + pair * 8 * p.strides[0], p.strides[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sads.luma4x4 + 8 * pair), blocks);
    total = _mm256_add_epi32(total, blocks);
  }
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
  sads.luma = _mm_cvtsi128_si32(sum);
  for (int c = 0; c < 2; ++c) {
    sads.chroma[c] = ChromaSadSse2(s.planes[1 + c], s.strides[1 + c], p.planes[1 + c], p.strides[1 + c]);
  }
}

// The row in stripes: four luma rows at a time across every macroblock, then each chroma
// component's eight rows.
__attribute__((target("sse2"))) void RowSadsSse2(const MacroblockSamples& s, const MacroblockSamples& p, int mbCount,
                                                 MacroblockSads* sads) {
  for (int stripe = 0; stripe < 4; ++stripe) {
    const uint8_t* sourceRow = s.planes[0] + stripe * 4 * s.strides[0];
    const uint8_t* predictionRow = p.planes[0] + stripe * 4 * p.strides[0];
    for (int mb = 0; mb < mbCount; ++mb) {
      const __m128i blocks = StripeSadsSse2(sourceRow + mb * 16, s.strides[0], predictionRow + mb * 16, p.strides[0]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sads[mb].luma4x4 + 4 * stripe), blocks);
    }
  }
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
      sads[mb].chroma[c] =
          ChromaSadSse2(s.planes[1 + c] + mb * 8, s.strides[1 + c], p.planes[1 + c] + mb * 8, p.strides[1 + c]);
    }
  }
}

std::vector<SadRoutine> AvailableTiers() {
  __builtin_cpu_init();
  std::vector<SadRoutine> tiers{ComputeMacroblockSadsPortable, SadsSse2};
  if (__builtin_cpu_supports("avx2")) tiers.push_back(SadsAvx2);
  return tiers;
}

#else

std::vector<SadRoutine> AvailableTiers() { return {ComputeMacroblockSadsPortable}; }

#endif

}  // namespace

std::vector<MacroblockSadRoutine> MacroblockSadTiers() { return AvailableTiers(); }

void ComputeMacroblockRowSadsPortable(const MacroblockSamples& source, const MacroblockSamples& prediction,
                                      int mbCount, MacroblockSads* sads) {
  for (int mb = 0; mb < mbCount; ++mb) {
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
#if defined(__x86_64__)
  RowSadsSse2(source, prediction, mbCount, sads);
#else
  ComputeMacroblockRowSadsPortable(source, prediction, mbCount, sads);
#endif
}

void ComputeMacroblockSads(const MacroblockSamples& source, const MacroblockSamples& prediction,
                           MacroblockSads& sads) {
  static const SadRoutine routine = AvailableTiers().back();  // the widest
  routine(source, prediction, sads);
}

}  // namespace sim::tw5864::h264
