#pragma once

#include <cstdint>

#include "sim/tw5864/h264/bit_writer.h"

namespace sim::tw5864::h264 {

// nC for a block whose left (A) and upper (B) neighbour blocks have the given coefficient counts.
inline int PredictCoefficientCount(bool hasLeft, int left, bool hasTop, int top) {
  if (hasLeft && hasTop) {
    return (left + top + 1) >> 1;
  }
  return hasLeft ? left : (hasTop ? top : 0);
}

inline constexpr int kChromaDcCoefficientCount = -1;  // nC of the chroma DC blocks

// residual_block_cavlc() for `count` (4, 15 or 16) levels already in scan order, with the
// coefficient count predicted from the neighbours (nC, or kChromaDcCoefficientCount).
// Levels must lie within +-kMaxCodableLevel.
void WriteResidualBlock(BitWriter& out, const int16_t* scannedLevels, int count, int predictedCount);
// The same for a 4x4 block of levels in raster order, scanned in zigzag order from scan position
// `first` (0, or 1 for the 15 AC levels of a block whose DC is coded apart). Finds the non-zero
// levels with one vector compare and reads them in place, without a scanned copy.
void WriteRasterResidualBlock(BitWriter& out, const int16_t (&rasterLevels)[16], int first, int predictedCount);

}  // namespace sim::tw5864::h264
