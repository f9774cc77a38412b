#pragma once

#include <cstdint>
#include <vector>

#include "sim/tw5864/h264/transform_quant.h"

namespace sim::tw5864::h264 {

// A quantiser's rows laid out for coding two side-by-side 4x4 blocks at once, as the pair
// transform leaves its coefficients: lane j of frequency column k is position (j % 4) * 4 + k.
struct PairQuantizer {
  explicit PairQuantizer(const Quantizer& q);

  const Quantizer& scalar;
  alignas(16) uint16_t multiplier[4][8];
  alignas(16) int32_t scale[4][4];  // [k][row]: scale of position row * 4 + k
};

// Where a pair of blocks lies, each pointer at the left block's top-left sample.
struct BlockPairPlace {
  const uint8_t* source;
  int sourceStride;
  const uint8_t* prediction;
  int predictionStride;
  uint8_t* reconstruction;  // may be the prediction itself (coding in place)
  int reconstructionStride;
};

// Codes two side-by-side 4x4 inter blocks, every position quantised: their levels in raster order
// (into levels[0] and levels[1]), the count of non-zero levels of each, and the decoder's
// reconstruction (the prediction where a block has no level).
using BlockPairRoutine = void (*)(const BlockPairPlace& place, const PairQuantizer& q, int16_t (*levels)[16],
                                  uint8_t (&counts)[2]);

// The plain loops the vector tiers must agree with.
void CodeInterBlockPairPortable(const BlockPairPlace& place, const PairQuantizer& q, int16_t (*levels)[16],
                                uint8_t (&counts)[2]);
// The widest tier this processor runs, chosen once.
void CodeInterBlockPair(const BlockPairPlace& place, const PairQuantizer& q, int16_t (*levels)[16],
                        uint8_t (&counts)[2]);
// Every tier this processor can run, for tests to compare.
std::vector<BlockPairRoutine> BlockPairTiers();

// Transforms two side-by-side 4x4 blocks whose DCs are coded apart (Intra16x16 luma, chroma) and
// quantises positions 1..15: their levels in raster order with 0 at position 0, the count of
// non-zero levels of each, and each block's DC coefficient as transformed. No reconstruction.
using AcPairRoutine = void (*)(const uint8_t* source, int sourceStride, const uint8_t* prediction,
                               int predictionStride, const PairQuantizer& q, int16_t (*levels)[16],
                               uint8_t (&counts)[2], int32_t (&dc)[2]);
void QuantiseAcPairPortable(const uint8_t* source, int sourceStride, const uint8_t* prediction, int predictionStride,
                            const PairQuantizer& q, int16_t (*levels)[16], uint8_t (&counts)[2], int32_t (&dc)[2]);
// The widest tier this processor runs, chosen once.
void QuantiseAcPair(const uint8_t* source, int sourceStride, const uint8_t* prediction, int predictionStride,
                    const PairQuantizer& q, int16_t (*levels)[16], uint8_t (&counts)[2], int32_t (&dc)[2]);
std::vector<AcPairRoutine> AcPairTiers();

}  // namespace sim::tw5864::h264
