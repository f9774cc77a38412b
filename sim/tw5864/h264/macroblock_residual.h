#pragma once

#include <cstdint>

#include "sim/tw5864/h264/block_pair_coder.h"
#include "sim/tw5864/h264/macroblock_sad.h"
#include "sim/tw5864/h264/transform_quant.h"

namespace sim::tw5864::h264 {

// The quantised levels of one macroblock, 4x4 blocks indexed by their raster position in the
// macroblock (luma: row * 4 + column; chroma: row * 2 + column), levels in raster order.
struct MacroblockLevels {
  int16_t lumaDc[16];    // Intra16x16 only, by block position
  int16_t luma[16][16];  // Intra16x16 keeps position 0 at zero (its DC travels in lumaDc)
  uint8_t lumaCount[16];
  int16_t chromaDc[2][4];
  int16_t chromaAc[2][4][16];
  uint8_t chromaAcCount[2][4];
  int codedBlockPatternLuma;    // one bit per 8x8 quadrant
  int codedBlockPatternChroma;  // 0 none, 1 DC only, 2 DC and AC
};

// A square block of samples somewhere in a plane.
struct PlaneBlock {
  const uint8_t* samples;
  int stride;
};
struct MutablePlaneBlock {
  uint8_t* samples;
  int stride;
};

// Intra16x16 luma: transforms source minus prediction with the luma DC Hadamard, quantises, and
// writes the decoder's reconstruction. Fills lumaDc, luma, lumaCount and codedBlockPatternLuma
// (0 or 15).
void CodeIntra16x16Luma(PlaneBlock source, PlaneBlock prediction, MutablePlaneBlock reconstruction,
                        const PairQuantizer& q, MacroblockLevels& levels);

// Inter luma: sixteen independent 4x4 blocks, coded two at a time. Pairs whose residual `sads`
// (of the same macroblock) show too small to survive quantisation skip the transform.
void CodeInterLuma(PlaneBlock source, PlaneBlock prediction, MutablePlaneBlock reconstruction,
                   const PairQuantizer& q, const MacroblockSads& sads, MacroblockLevels& levels);

// One 8x8 chroma component (0 Cb, 1 Cr) with its 2x2 DC transform. Call for both components,
// then FinishChromaPattern.
void CodeChroma(int component, PlaneBlock source, PlaneBlock prediction, MutablePlaneBlock reconstruction,
                const PairQuantizer& q, MacroblockLevels& levels);
void FinishChromaPattern(MacroblockLevels& levels);

}  // namespace sim::tw5864::h264
