/*
 * Carries out the integer 4x4 core transform and its decoder-exact inverse, the 4x4 luma DC and
 * 2x2 chroma DC Hadamards, and quantisation and dequantisation for one QP. A block goes forward
 * transform, then QuantizeBlock or QuantizeDc, then a Dequantize function, then
 * InverseTransformAdd4x4 onto the prediction. Quantizer works out the per-QP shift, rounding,
 * table rows and zero-level bounds once, and every other function reads them. All dequantised
 * values are clamped to ±2^24.
 */
#include "sim/tw5864/h264/transform_quant.h"

#include <algorithm>
#include <cstdlib>

namespace sim::tw5864::h264 {
namespace {

// Keeps reconstruction arithmetic inside 32 bits even with odd tables loaded by a driver; levels a
// standard table can produce stay far below this.
constexpr int64_t kMaxDequantised = 1 << 24;

// Values outside ±2^24 saturate at the bound, so the narrowing to int32 is always in range.
int32_t ClampDequantised(int64_t value) {
  return static_cast<int32_t>(std::clamp(value, -kMaxDequantised, kMaxDequantised));
}

// Indexed by a luma QP of 0..51. ChromaQp clamps its argument first, so the index never leaves the
// table.
constexpr uint8_t kChromaQp[52] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                   18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 29, 30, 31, 32, 32, 33,
                                   34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

uint8_t ClipPixel(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// This is the largest basis weight magnitude of the row times that of the column (1 for even, 2
// for odd), so |coefficient| <= gain * sum of |residual|. Position 0 gives 1, position 1 gives 2,
// and position 5 (row 1, column 1) gives 4.
int PositionGain(int position) {
  const int row = position / 4;
  const int column = position % 4;
  return ((row % 2) + 1) * ((column % 2) + 1);
}

}  // namespace

// An out-of-range QP is clamped rather than rejected: -5 reads entry 0 and 60 reads entry 51.
int ChromaQp(int lumaQp) { return kChromaQp[std::clamp(lumaQp, 0, 51)]; }

// Applies rows, then columns, with weights 1 and 2 and no normalisation, since the per-position
// scaling lives in the forward multipliers. A flat residual of 1 gives coefficient 0 = 16 and zero
// elsewhere.
void ForwardTransform4x4(const int32_t residual[16], int32_t coefficients[16]) {
  int32_t temp[16];
  for (int row = 0; row < 4; ++row) {
    const int32_t* x = residual + row * 4;
    const int32_t s03 = x[0] + x[3];
    const int32_t d03 = x[0] - x[3];
    const int32_t s12 = x[1] + x[2];
    const int32_t d12 = x[1] - x[2];
    temp[row * 4 + 0] = s03 + s12;
    temp[row * 4 + 1] = 2 * d03 + d12;
    temp[row * 4 + 2] = s03 - s12;
    temp[row * 4 + 3] = d03 - 2 * d12;
  }
  for (int column = 0; column < 4; ++column) {
    const int32_t s03 = temp[column] + temp[12 + column];
    const int32_t d03 = temp[column] - temp[12 + column];
    const int32_t s12 = temp[4 + column] + temp[8 + column];
    const int32_t d12 = temp[4 + column] - temp[8 + column];
    coefficients[column] = s03 + s12;
    coefficients[4 + column] = 2 * d03 + d12;
    coefficients[8 + column] = s03 - s12;
    coefficients[12 + column] = d03 - 2 * d12;
  }
}

// Odd basis rows use half weights (>> 1) as in a decoder, and each output is rounded (r + 32) >> 6
// before it is added. A lone coefficient 0 of 64 makes r = 64 everywhere, which adds 1 to every
// pixel.
void InverseTransformAdd4x4(const int32_t coefficients[16], const uint8_t* prediction, int predictionStride,
                            uint8_t* destination, int destinationStride) {
  int32_t temp[16];
  for (int row = 0; row < 4; ++row) {
    const int32_t* d = coefficients + row * 4;
    const int32_t e = d[0] + d[2];
    const int32_t f = d[0] - d[2];
    const int32_t g = (d[1] >> 1) - d[3];
    const int32_t h = d[1] + (d[3] >> 1);
    temp[row * 4 + 0] = e + h;
    temp[row * 4 + 1] = f + g;
    temp[row * 4 + 2] = f - g;
    temp[row * 4 + 3] = e - h;
  }
  for (int column = 0; column < 4; ++column) {
    const int32_t e = temp[column] + temp[8 + column];
    const int32_t f = temp[column] - temp[8 + column];
    const int32_t g = (temp[4 + column] >> 1) - temp[12 + column];
    const int32_t h = temp[4 + column] + (temp[12 + column] >> 1);
    const int32_t r[4] = {e + h, f + g, f - g, e - h};
    for (int row = 0; row < 4; ++row) {
      // The arithmetic shift rounds negative sums toward minus infinity, exactly as the decoder
      // does, so the reconstruction matches it bit for bit.
      const int32_t residual = (r[row] + 32) >> 6;
      destination[row * destinationStride + column] =
          ClipPixel(prediction[row * predictionStride + column] + residual);
    }
  }
}

// Uses the Hadamard output order (sum, then differences), which is not the order of the core
// transform. Each result is halved with rounding: sixteen DCs of 1 give dc[0] = (16 + 1) >> 1 = 8
// and zero elsewhere.
void ForwardHadamard4x4(int32_t dc[16]) {
  int32_t temp[16];
  for (int row = 0; row < 4; ++row) {
    const int32_t* x = dc + row * 4;
    const int32_t s01 = x[0] + x[1];
    const int32_t d01 = x[0] - x[1];
    const int32_t s23 = x[2] + x[3];
    const int32_t d23 = x[2] - x[3];
    temp[row * 4 + 0] = s01 + s23;
    temp[row * 4 + 1] = s01 - s23;
    temp[row * 4 + 2] = d01 - d23;
    temp[row * 4 + 3] = d01 + d23;
  }
  for (int column = 0; column < 4; ++column) {
    const int32_t s01 = temp[column] + temp[4 + column];
    const int32_t d01 = temp[column] - temp[4 + column];
    const int32_t s23 = temp[8 + column] + temp[12 + column];
    const int32_t d23 = temp[8 + column] - temp[12 + column];
    dc[column] = (s01 + s23 + 1) >> 1;
    dc[4 + column] = (s01 - s23 + 1) >> 1;
    dc[8 + column] = (d01 - d23 + 1) >> 1;
    dc[12 + column] = (d01 + d23 + 1) >> 1;
  }
}

// Does no halving or rounding, because DequantizeLumaDc applies the scale afterwards. A lone dc[0]
// of 8 yields 8 at all sixteen positions.
void InverseHadamard4x4(int32_t dc[16]) {
  int32_t temp[16];
  for (int row = 0; row < 4; ++row) {
    const int32_t* x = dc + row * 4;
    const int32_t s01 = x[0] + x[1];
    const int32_t d01 = x[0] - x[1];
    const int32_t s23 = x[2] + x[3];
    const int32_t d23 = x[2] - x[3];
    temp[row * 4 + 0] = s01 + s23;
    temp[row * 4 + 1] = s01 - s23;
    temp[row * 4 + 2] = d01 - d23;
    temp[row * 4 + 3] = d01 + d23;
  }
  for (int column = 0; column < 4; ++column) {
    const int32_t s01 = temp[column] + temp[4 + column];
    const int32_t d01 = temp[column] - temp[4 + column];
    const int32_t s23 = temp[8 + column] + temp[12 + column];
    const int32_t d23 = temp[8 + column] - temp[12 + column];
    dc[column] = s01 + s23;
    dc[4 + column] = s01 - s23;
    dc[8 + column] = d01 - d23;
    dc[12 + column] = d01 + d23;
  }
}

// qpIn % 6 selects the table row, so qpIn must lie in 0..51. At QP 26 this gives periodShift 4,
// qbits 19, row 2 and an intra rounding of 524288 / 3 = 174762.
Quantizer::Quantizer(const QuantTables& tables, int qpIn, bool intra)
    : qp(qpIn),
      periodShift(qpIn / 6),
      qbits(15 + qpIn / 6),
      rounding((int64_t{1} << (15 + qpIn / 6)) / (intra ? 3 : 6)),
      multiplier(tables.forward[static_cast<size_t>(qpIn % 6)].data()),
      scale(tables.dequant[static_cast<size_t>(qpIn % 6)].data()),
      zeroBlockSadLimit(0),
      zeroLevelBound{} {
  // Starts at 1 so the division below never divides by zero, even when every multiplier is 0.
  int64_t worstGain = 1;
  for (int position = 0; position < 16; ++position) {
    worstGain = std::max<int64_t>(worstGain, int64_t{PositionGain(position)} * multiplier[position]);
  }
  // This is the largest |c| * multiplier for which adding the rounding stays below 2^qbits, i.e.
  // for which the level is 0. For intra QP 26 it is 524288 - 174762 - 1 = 349525.
  const int64_t headroom = (int64_t{1} << qbits) - rounding - 1;
  // A residual sum s with worstGain * s <= headroom keeps every position's |c| * multiplier within
  // headroom. A negative headroom yields -1, which no non-negative sum satisfies.
  zeroBlockSadLimit = static_cast<int32_t>(std::max<int64_t>(headroom / worstGain, -1));
  // level 0 <=> |c| * multiplier + rounding < 2^qbits
  for (int position = 0; position < 16; ++position) {
    // A zero multiplier quantises everything to 0, so that position gets the widest bound. Bounds
    // are clamped to the int16 range because the SIMD tests compare 16-bit lanes.
    const int64_t bound = multiplier[position] == 0 ? INT16_MAX : headroom / multiplier[position];
    zeroLevelBound[position] = static_cast<int16_t>(std::clamp<int64_t>(bound, -1, INT16_MAX));
  }
}

// Positions before `first` are left untouched; first = 1 leaves the DC to the separate DC path.
// The level is computed from the magnitude with the sign put back afterwards, so rounding is
// symmetric about zero. Levels are capped at kMaxCodableLevel.
int QuantizeBlock(const int32_t coefficients[16], int16_t levels[16], const Quantizer& q, int first) {
  int nonZero = 0;
  for (int position = first; position < 16; ++position) {
    const int32_t c = coefficients[position];
    const int64_t magnitude = (std::abs(int64_t{c}) * q.multiplier[position] + q.rounding) >> q.qbits;
    const auto level = static_cast<int16_t>(std::min<int64_t>(magnitude, kMaxCodableLevel));
    levels[position] = static_cast<int16_t>(c < 0 ? -level : level);
    nonZero += (level != 0) ? 1 : 0;
  }
  return nonZero;
}

// Computes level * scale * 2^periodShift, clamped to the dequantised range. Positions before
// `first` are not written, so the caller supplies the DC there.
void DequantizeBlock(const int16_t levels[16], int32_t coefficients[16], const Quantizer& q, int first) {
  for (int position = first; position < 16; ++position) {
    const int64_t scaled = int64_t{levels[position]} * q.scale[position] * (int64_t{1} << q.periodShift);
    coefficients[position] = ClampDequantised(scaled);
  }
}

// The branch keeps the shift non-negative. From QP 36, where periodShift reaches 6, the value is
// multiplied by 2^(periodShift - 6). Below that it is rounded and shifted right: at QP 26 this
// means adding 2 and shifting by 2.
int32_t DequantizeLumaDc(int32_t value, const Quantizer& q) {
  // LevelScale4x4 of a flat matrix is 16 times the table scale.
  const int64_t levelScale = int64_t{16} * q.scale[0];
  int64_t scaled = 0;
  if (q.qp >= 36) {
    scaled = value * levelScale * (int64_t{1} << (q.periodShift - 6));
  } else {
    scaled = (value * levelScale + (int64_t{1} << (5 - q.periodShift))) >> (6 - q.periodShift);
  }
  return ClampDequantised(scaled);
}

// The value is scaled by 2^periodShift and then shifted right by 5, the 4:2:0 chroma DC rule, with
// no rounding term.
int32_t DequantizeChromaDc(int32_t value, const Quantizer& q) {
  const int64_t levelScale = int64_t{16} * q.scale[0];
  return ClampDequantised((value * levelScale * (int64_t{1} << q.periodShift)) >> 5);
}

}  // namespace sim::tw5864::h264
