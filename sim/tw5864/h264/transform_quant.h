#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "sim/tw5864/h264/quant_tables.h"

namespace sim::tw5864::h264 {

// 4x4 blocks are kept in raster order (index = row * 4 + column) until entropy coding scans them.

// QPc for a luma QP (chroma_qp_index_offset 0).
int ChromaQp(int lumaQp);

// The largest level CAVLC can carry in a baseline stream (level_prefix at most 15).
inline constexpr int kMaxCodableLevel = 2063;

void ForwardTransform4x4(const int32_t residual[16], int32_t coefficients[16]);
// Decoder-exact inverse transform of dequantised coefficients, rounding (x + 32) >> 6, added to
// the prediction and clipped to 8 bits.
void InverseTransformAdd4x4(const int32_t coefficients[16], const uint8_t* prediction, int predictionStride,
                            uint8_t* destination, int destinationStride);

// The 16 luma DC values of an Intra16x16 macroblock (forward halves the result, as usual).
void ForwardHadamard4x4(int32_t dc[16]);
void InverseHadamard4x4(int32_t dc[16]);
// The four chroma DC values of a 4:2:0 component (its own inverse). Inline: the zero-residual
// test runs it for most macroblocks of a P picture.
inline void Hadamard2x2(int32_t dc[4]) {
  const int32_t s01 = dc[0] + dc[1];
  const int32_t d01 = dc[0] - dc[1];
  const int32_t s23 = dc[2] + dc[3];
  const int32_t d23 = dc[2] - dc[3];
  dc[0] = s01 + s23;
  dc[1] = d01 + d23;
  dc[2] = s01 - s23;
  dc[3] = d01 - d23;
}

// Quantiser for one QP, built from the tables the driver loaded.
struct Quantizer {
  Quantizer(const QuantTables& tables, int qp, bool intra);

  int qp;
  int periodShift;             // qp / 6
  int qbits;                   // 15 + qp / 6
  int64_t rounding;            // 2^qbits / 3 for intra, / 6 for inter
  const uint16_t* multiplier;  // forward multipliers of row qp % 6
  const uint16_t* scale;       // dequantisation scales of row qp % 6
  // A block whose absolute residual sum does not exceed this quantises to zero everywhere (from
  // the bound |coefficient| <= gain(position) * sum, with gain 1, 2 or 4 by position class).
  int32_t zeroBlockSadLimit;
  // The largest |coefficient| at each position that QuantizeBlock turns into level 0.
  int16_t zeroLevelBound[16];
};

// Quantises positions first..15; returns how many levels are non-zero.
int QuantizeBlock(const int32_t coefficients[16], int16_t levels[16], const Quantizer& q, int first);
// Quantises a DC value of the luma 4x4 or chroma 2x2 DC transform.
inline int16_t QuantizeDc(int32_t value, const Quantizer& q) {
  const int64_t magnitude = (std::abs(int64_t{value}) * q.multiplier[0] + 2 * q.rounding) >> (q.qbits + 1);
  const auto level = static_cast<int16_t>(std::min<int64_t>(magnitude, kMaxCodableLevel));
  return static_cast<int16_t>(value < 0 ? -level : level);
}

// Reconstruction scaling as a decoder does it.
void DequantizeBlock(const int16_t levels[16], int32_t coefficients[16], const Quantizer& q, int first);
// Luma DC after the inverse Hadamard (Intra16x16).
int32_t DequantizeLumaDc(int32_t value, const Quantizer& q);
// Chroma DC after the inverse 2x2 transform (4:2:0).
int32_t DequantizeChromaDc(int32_t value, const Quantizer& q);

}  // namespace sim::tw5864::h264
