/*
 * Codes two horizontally adjacent 4x4 blocks together: residual against the prediction, forward
 * transform and quantisation, and for inter blocks dequantisation and reconstruction. Each job has
 * a portable routine and, on x86-64, an SSE4.1 routine that holds both blocks in one set of
 * vectors: vector k is frequency column k, lane r is row r of block 0 and lane r + 4 row r of
 * block 1. The tier lists put the portable routine first and add the SSE4.1 one only when the CPU
 * has it; the entry points choose once. Both paths write levels in raster order per block.
 */
#include "sim/tw5864/h264/block_pair_coder.h"

#include <cstring>

#include "sim/tw5864/h264/block_pair_transform.h"

namespace sim::tw5864::h264 {

// multiplier[k][lane] is the scalar multiplier at row lane % 4, column k, repeated for both blocks
// (multiplier[1][5] is q.multiplier[5]); scale[k][row] uses the same column order so Reconstruct
// loads one vector per column.
PairQuantizer::PairQuantizer(const Quantizer& q) : scalar(q), multiplier{}, scale{} {
  for (int k = 0; k < 4; ++k) {
    for (int lane = 0; lane < 8; ++lane) {
      multiplier[k][lane] = q.multiplier[(lane % 4) * 4 + k];
    }
    for (int row = 0; row < 4; ++row) {
      scale[k][row] = q.scale[row * 4 + k];
    }
  }
}

void CodeInterBlockPairPortable(const BlockPairPlace& place, const PairQuantizer& q, int16_t (*levels)[16],
                                uint8_t (&counts)[2]) {
  for (int block = 0; block < 2; ++block) {
    // Block 0 uses columns 0-3 of the place and block 1 columns 4-7.
    const int x = block * 4;
    int32_t residual[16];
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 4; ++column) {
        residual[row * 4 + column] = int32_t{place.source[row * place.sourceStride + x + column]} -
                                     int32_t{place.prediction[row * place.predictionStride + x + column]};
      }
    }
    int32_t coefficients[16];
    ForwardTransform4x4(residual, coefficients);
    // What QuantizeBlock returns is kept as the block's count and decides whether the block is
    // reconstructed.
    counts[block] = static_cast<uint8_t>(QuantizeBlock(coefficients, levels[block], q.scalar, 0));
    uint8_t* reconstruction = place.reconstruction + x;
    const uint8_t* prediction = place.prediction + x;
    // A block with no levels reconstructs to its prediction, so its rows are copied instead; the
    // copy is skipped when both pointers name the same buffer.
    if (counts[block] != 0) {
      DequantizeBlock(levels[block], coefficients, q.scalar, 0);
      InverseTransformAdd4x4(coefficients, prediction, place.predictionStride, reconstruction,
                             place.reconstructionStride);
    } else if (reconstruction != prediction) {
      for (int row = 0; row < 4; ++row) {
        std::memcpy(reconstruction + row * place.reconstructionStride, prediction + row * place.predictionStride, 4);
      }
    }
  }
}

void QuantiseAcPairPortable(const uint8_t* source, int sourceStride, const uint8_t* prediction, int predictionStride,
                            const PairQuantizer& q, int16_t (*levels)[16], uint8_t (&counts)[2], int32_t (&dc)[2]) {
  for (int block = 0; block < 2; ++block) {
    const int x = block * 4;
    int32_t residual[16];
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 4; ++column) {
        residual[row * 4 + column] = int32_t{source[row * sourceStride + x + column]} -
                                     int32_t{prediction[row * predictionStride + x + column]};
      }
    }
    int32_t coefficients[16];
    ForwardTransform4x4(residual, coefficients);
    // The DC goes out unquantised in dc[]; its level slot is zeroed, as the SSE4.1 routine masks
    // its DC lanes.
    dc[block] = coefficients[0];
    levels[block][0] = 0;
    counts[block] = static_cast<uint8_t>(QuantizeBlock(coefficients, levels[block], q.scalar, 1));
  }
}

#if defined(__x86_64__)

namespace {

using pair_transform::Four;

// Levels of both blocks, |c| * multiplier + rounding >> qbits with the sign of c, in the
// coefficients' lane layout. The products fit 32 bits: |c| <= 9180 and multipliers are 16-bit.
__attribute__((target("sse4.1,popcnt"))) Four Quantise(const Four& c, const PairQuantizer& q) {
  // Worked lane: c = -3, multiplier 0x8000, rounding 0x4000, qbits 16 give (0x18000 + 0x4000) >>
  // 16 = 1, and the sign of c makes it -1; _mm_sign_epi16 zeroes any lane whose coefficient is
  // zero.
  const __m128i rounding = _mm_set1_epi32(static_cast<int32_t>(q.scalar.rounding));
  const __m128i shift = _mm_cvtsi32_si128(q.scalar.qbits);
  const __m128i maxLevel = _mm_set1_epi16(kMaxCodableLevel);
  Four levels;
  for (int k = 0; k < 4; ++k) {
    const __m128i magnitude = _mm_abs_epi16(c.v[k]);
    const __m128i multiplier = _mm_load_si128(reinterpret_cast<const __m128i*>(q.multiplier[k]));
    const __m128i low = _mm_mullo_epi16(magnitude, multiplier);
    const __m128i high = _mm_mulhi_epu16(magnitude, multiplier);
    // mullo and mulhi_epu16 give the low and high halves of each unsigned 16x16 product;
    // interleaving them rebuilds the full 32-bit products, lanes 0-3 in first and lanes 4-7 in
    // second.
    const __m128i first = _mm_srl_epi32(_mm_add_epi32(_mm_unpacklo_epi16(low, high), rounding), shift);
    const __m128i second = _mm_srl_epi32(_mm_add_epi32(_mm_unpackhi_epi16(low, high), rounding), shift);
    // The signed pack saturates to 16 bits, then the minimum bounds the magnitude before the sign
    // is put back.
    const __m128i level = _mm_min_epi16(_mm_packs_epi32(first, second), maxLevel);
    levels.v[k] = _mm_sign_epi16(level, c.v[k]);
  }
  return levels;
}

// Non-zero levels of the block in lanes 0-3 (half 0) or 4-7 (half 1).
__attribute__((target("sse4.1,popcnt"))) int CountNonZero(const Four& levels, int half) {
  // movemask gives two bits per 16-bit lane, so lanes 0-3 are mask bits 0-7; over the four columns
  // the set bits halved are the block's zero levels, e.g. 32 bits mean 16 zeros and a count of 0.
  const int halfMask = half == 0 ? 0x00FF : 0xFF00;
  int zeroBits = 0;
  for (int k = 0; k < 4; ++k) {
    zeroBits += __builtin_popcount(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(levels.v[k], _mm_setzero_si128())) & halfMask));
  }
  return 16 - zeroBits / 2;
}

// Lane layout to raster order: block 0 from the low halves, block 1 from the high ones.
__attribute__((target("sse4.1,popcnt"))) void StoreRaster(const Four& levels, int16_t (*raster)[16]) {
  // a interleaves columns 0 and 1 row by row and b columns 2 and 3; joining a and b in 32-bit
  // pairs yields rows 0-1 then rows 2-3 of block 0, and c, d do the same from the high lanes for
  // block 1.
  const __m128i a = _mm_unpacklo_epi16(levels.v[0], levels.v[1]);
  const __m128i b = _mm_unpacklo_epi16(levels.v[2], levels.v[3]);
  const __m128i c = _mm_unpackhi_epi16(levels.v[0], levels.v[1]);
  const __m128i d = _mm_unpackhi_epi16(levels.v[2], levels.v[3]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(raster[0]), _mm_unpacklo_epi32(a, b));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(raster[0] + 8), _mm_unpackhi_epi32(a, b));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(raster[1]), _mm_unpacklo_epi32(c, d));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(raster[1] + 8), _mm_unpackhi_epi32(c, d));
}

__attribute__((target("sse4.1,popcnt"))) inline void Transpose(__m128i (&x)[4]) {
  // Afterwards x[i] lane j holds what x[j] lane i held.
  const __m128i a = _mm_unpacklo_epi32(x[0], x[1]);
  const __m128i b = _mm_unpacklo_epi32(x[2], x[3]);
  const __m128i c = _mm_unpackhi_epi32(x[0], x[1]);
  const __m128i d = _mm_unpackhi_epi32(x[2], x[3]);
  x[0] = _mm_unpacklo_epi64(a, b);
  x[1] = _mm_unpackhi_epi64(a, b);
  x[2] = _mm_unpacklo_epi64(c, d);
  x[3] = _mm_unpackhi_epi64(c, d);
}

// The inverse 4-point butterfly lane by lane, as the decoder does it in 32 bits.
__attribute__((target("sse4.1,popcnt"))) inline void InverseButterfly(__m128i (&x)[4]) {
  const __m128i e = _mm_add_epi32(x[0], x[2]);
  const __m128i f = _mm_sub_epi32(x[0], x[2]);
  const __m128i g = _mm_sub_epi32(_mm_srai_epi32(x[1], 1), x[3]);
  const __m128i h = _mm_add_epi32(x[1], _mm_srai_epi32(x[3], 1));
  x[0] = _mm_add_epi32(e, h);
  x[1] = _mm_add_epi32(f, g);
  x[2] = _mm_sub_epi32(f, g);
  x[3] = _mm_sub_epi32(e, h);
}

__attribute__((target("sse4.1,popcnt"))) inline __m128i LoadFour(const uint8_t* samples) {
  int32_t word;
  // memcpy reads four samples at any alignment; they are then zero-extended to 32-bit lanes.
  std::memcpy(&word, samples, sizeof(word));
  return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(word));
}

// Dequantises one block of the pair (scaled levels clamped as the scalar path clamps them, to
// +-2^24, which a multiple of the shift keeps exact), inverse transforms it and adds it to the
// prediction with the decoder's rounding and clipping.
__attribute__((target("sse4.1,popcnt"))) void Reconstruct(const Four& levels, int half, const PairQuantizer& q,
                                                        const uint8_t* prediction, int predictionStride,
                                                        uint8_t* reconstruction, int reconstructionStride) {
  const int periodShift = q.scalar.periodShift;
  const __m128i shift = _mm_cvtsi32_si128(periodShift);
  const __m128i limit = _mm_set1_epi32((1 << 24) >> periodShift);
  const __m128i negativeLimit = _mm_sub_epi32(_mm_setzero_si128(), limit);
  __m128i x[4];  // x[k] lane row: the coefficient at (row, k)
  for (int k = 0; k < 4; ++k) {
    // For half 1 the high eight bytes, lanes 4-7, move down first; the low four 16-bit lanes are
    // then sign-extended.
    const __m128i level = _mm_cvtepi16_epi32(half == 0 ? levels.v[k] : _mm_srli_si128(levels.v[k], 8));
    const __m128i scaled =
        _mm_mullo_epi32(level, _mm_load_si128(reinterpret_cast<const __m128i*>(q.scale[k])));
    x[k] = _mm_sll_epi32(_mm_max_epi32(_mm_min_epi32(scaled, limit), negativeLimit), shift);
  }
  InverseButterfly(x);  // along each row: x[k] lane row is now temp[row][k]
  Transpose(x);         // x[row] lane k
  InverseButterfly(x);  // down each column: x[row] lane column is the residual before rounding
  const __m128i bias = _mm_set1_epi32(32);
  __m128i rows[4];
  for (int row = 0; row < 4; ++row) {
    // (x + 32) >> 6 rounds the residual before the prediction row is added.
    rows[row] = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(x[row], bias), 6),
                              LoadFour(prediction + row * predictionStride));
  }
  // The signed pack keeps each sum in 16 bits and the unsigned pack clips it to 0..255; block then
  // holds the four rows in order.
  const __m128i samples =
      _mm_packus_epi16(_mm_packs_epi32(rows[0], rows[1]), _mm_packs_epi32(rows[2], rows[3]));
  alignas(16) uint8_t block[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(block), samples);
  for (int row = 0; row < 4; ++row) {
    std::memcpy(reconstruction + row * reconstructionStride, block + row * 4, 4);
  }
}

__attribute__((target("sse4.1,popcnt"))) void CodeInterBlockPairSse41(const BlockPairPlace& place,
                                                                      const PairQuantizer& q,
                                                                      int16_t (*levels)[16],
                                                                      uint8_t (&counts)[2]) {
  const Four coefficients = pair_transform::TransformBlockPair(
      pair_transform::ResidualPair(place.source, place.sourceStride, place.prediction, place.predictionStride));
  const Four quantised = Quantise(coefficients, q);
  StoreRaster(quantised, levels);
  for (int half = 0; half < 2; ++half) {
    // Zero-count blocks are handled as in the portable routine: the prediction is copied unless
    // both pointers are the same.
    counts[half] = static_cast<uint8_t>(CountNonZero(quantised, half));
    const uint8_t* prediction = place.prediction + half * 4;
    uint8_t* reconstruction = place.reconstruction + half * 4;
    if (counts[half] != 0) {
      Reconstruct(quantised, half, q, prediction, place.predictionStride, reconstruction,
                  place.reconstructionStride);
    } else if (reconstruction != prediction) {
      for (int row = 0; row < 4; ++row) {
        std::memcpy(reconstruction + row * place.reconstructionStride, prediction + row * place.predictionStride, 4);
      }
    }
  }
}

__attribute__((target("sse4.1,popcnt"))) void QuantiseAcPairSse41(const uint8_t* source, int sourceStride,
                                                                  const uint8_t* prediction, int predictionStride,
                                                                  const PairQuantizer& q, int16_t (*levels)[16],
                                                                  uint8_t (&counts)[2], int32_t (&dc)[2]) {
  const Four coefficients = pair_transform::TransformBlockPair(
      pair_transform::ResidualPair(source, sourceStride, prediction, predictionStride));
  // _mm_extract_epi16 zero-extends, so the cast to int16_t restores the sign of the raw DCs from
  // lanes 0 and 4.
  dc[0] = static_cast<int16_t>(_mm_extract_epi16(coefficients.v[0], 0));
  dc[1] = static_cast<int16_t>(_mm_extract_epi16(coefficients.v[0], 4));
  Four quantised = Quantise(coefficients, q);
  // Lanes 0 and 4 of frequency column 0 are the two DCs.
  quantised.v[0] = _mm_and_si128(quantised.v[0], _mm_set_epi16(-1, -1, -1, 0, -1, -1, -1, 0));
  StoreRaster(quantised, levels);
  // The counts are taken after the mask, so they leave the DCs out.
  counts[0] = static_cast<uint8_t>(CountNonZero(quantised, 0));
  counts[1] = static_cast<uint8_t>(CountNonZero(quantised, 1));
}

std::vector<AcPairRoutine> AvailableAcTiers() {
  // CPU detection is initialised before the __builtin_cpu_supports queries.
  __builtin_cpu_init();
  // The portable routine is always first and the SSE4.1 one is appended only when both features
  // are present, so back() is the widest usable tier.
  std::vector<AcPairRoutine> tiers{QuantiseAcPairPortable};
  if (__builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("popcnt")) tiers.push_back(QuantiseAcPairSse41);
  return tiers;
}

std::vector<BlockPairRoutine> AvailableTiers() {
  __builtin_cpu_init();
  std::vector<BlockPairRoutine> tiers{CodeInterBlockPairPortable};
  if (__builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("popcnt")) tiers.push_back(CodeInterBlockPairSse41);
  return tiers;
}

}  // namespace

#else

namespace {
std::vector<BlockPairRoutine> AvailableTiers() { return {CodeInterBlockPairPortable}; }
std::vector<AcPairRoutine> AvailableAcTiers() { return {QuantiseAcPairPortable}; }
}  // namespace

#endif

std::vector<BlockPairRoutine> BlockPairTiers() { return AvailableTiers(); }

void CodeInterBlockPair(const BlockPairPlace& place, const PairQuantizer& q, int16_t (*levels)[16],
                        uint8_t (&counts)[2]) {
  // The function-local static chooses the routine on the first call only; later calls skip CPU
  // detection.
  static const BlockPairRoutine routine = AvailableTiers().back();  // the widest
  routine(place, q, levels, counts);
}

std::vector<AcPairRoutine> AcPairTiers() { return AvailableAcTiers(); }

void QuantiseAcPair(const uint8_t* source, int sourceStride, const uint8_t* prediction, int predictionStride,
                    const PairQuantizer& q, int16_t (*levels)[16], uint8_t (&counts)[2], int32_t (&dc)[2]) {
  // As for the inter pair: the widest AC tier is chosen once, on the first call.
  static const AcPairRoutine routine = AvailableAcTiers().back();  // the widest
  routine(source, sourceStride, prediction, predictionStride, q, levels, counts, dc);
}

}  // namespace sim::tw5864::h264
