/*
 * Codes one macroblock's residual. For each plane it quantises source minus prediction into
 * MacroblockLevels and also builds the samples a decoder would rebuild, writing them into the
 * reconstruction. Intra16x16 luma and chroma take the DC out of each 4x4 block, run those DCs
 * through a Hadamard and quantise them, then reverse the same steps before reconstructing. Inter
 * luma codes its sixteen blocks independently, and skips a pair whose block SADs are both at or
 * under the zero-block limit. The chroma pattern is set only after both components are coded, by
 * FinishChromaPattern.
 */
#include "sim/tw5864/h264/macroblock_residual.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sim::tw5864::h264 {
namespace {

template <int Size>
void CopyBlock(PlaneBlock prediction, MutablePlaneBlock reconstruction, int x, int y) {
  // When prediction and reconstruction are one buffer, the samples are already in place, and
  // memcpy over overlapping memory is undefined.
  if (prediction.samples == reconstruction.samples) {
    return;  // coding in place over the reference: the prediction is already there
  }
  for (int row = 0; row < Size; ++row) {
    std::memcpy(reconstruction.samples + (y + row) * reconstruction.stride + x,
                prediction.samples + (y + row) * prediction.stride + x, Size);
  }
}

// A block with only a DC coefficient reconstructs to one constant offset.
void AddConstant4x4(int32_t dc, PlaneBlock prediction, MutablePlaneBlock reconstruction, int x, int y) {
  // This matches the H.264 inverse 4x4 transform for a block whose only nonzero coefficient is the
  // DC: every sample gets (dc + 32) >> 6. For example, dc = 100 gives 132 >> 6 = 2, and dc = -40
  // gives -8 >> 6 = -1.
  const int32_t offset = (dc + 32) >> 6;
  for (int row = 0; row < 4; ++row) {
    const uint8_t* p = prediction.samples + (y + row) * prediction.stride + x;
    uint8_t* r = reconstruction.samples + (y + row) * reconstruction.stride + x;
    for (int column = 0; column < 4; ++column) {
      // The clamp keeps the result in 0..255, so prediction 254 plus offset 3 stores 255.
      r[column] = static_cast<uint8_t>(std::clamp(int32_t{p[column]} + offset, 0, 255));
    }
  }
}

void Reconstruct4x4(const int16_t blockLevels[16], int32_t dc, bool hasAc, const Quantizer& q,
                    PlaneBlock prediction, MutablePlaneBlock reconstruction, int x, int y) {
  // Without AC levels the full transform is skipped: a zero DC leaves the prediction unchanged,
  // and a nonzero DC adds one constant.
  if (!hasAc) {
    if (dc == 0) {
      CopyBlock<4>(prediction, reconstruction, x, y);
    } else {
      AddConstant4x4(dc, prediction, reconstruction, x, y);
    }
    return;
  }
  int32_t coefficients[16];
  DequantizeBlock(blockLevels, coefficients, q, 1);
  // Position 0 takes the DC the caller has already rebuilt through the inverse Hadamard and its
  // own dequantisation, so whatever DequantizeBlock put there is dropped.
  coefficients[0] = dc;
  InverseTransformAdd4x4(coefficients, prediction.samples + y * prediction.stride + x, prediction.stride,
                         reconstruction.samples + y * reconstruction.stride + x, reconstruction.stride);
}

}  // namespace

void CodeIntra16x16Luma(PlaneBlock source, PlaneBlock prediction, MutablePlaneBlock reconstruction,
                        const PairQuantizer& pairs, MacroblockLevels& levels) {
  const Quantizer& q = pairs.scalar;
  int32_t dc[16];
  bool anyAc = false;
  for (int y = 0; y < 16; y += 4) {
    for (int x = 0; x < 16; x += 8) {
      // For example, y = 4 and x = 8 give 4 + 2 = 6, the block in row 1, column 2.
      const int block = y + x / 4;  // raster index of the left block of the pair
      int32_t pairDc[2];
      uint8_t counts[2];
      QuantiseAcPair(source.samples + y * source.stride + x, source.stride,
                     prediction.samples + y * prediction.stride + x, prediction.stride, pairs, levels.luma + block,
                     counts, pairDc);
      for (int half = 0; half < 2; ++half) {
        // The pair's DCs are gathered into dc in raster order for the Hadamard below, apart from
        // the AC levels.
        dc[block + half] = pairDc[half];
        levels.lumaCount[block + half] = counts[half];
        anyAc = anyAc || counts[half] != 0;
      }
    }
  }
  // The sixteen DCs go through the 4x4 Hadamard and are then quantised one by one. dc keeps the
  // levels, so the reconstruction starts from exactly what the decoder receives.
  ForwardHadamard4x4(dc);
  for (int i = 0; i < 16; ++i) {
    levels.lumaDc[i] = QuantizeDc(dc[i], q);
    dc[i] = levels.lumaDc[i];
  }
  // Intra16x16 marks either all quadrants or none, because mb_type carries only that choice. A
  // single AC level anywhere in the macroblock sets 15.
  levels.codedBlockPatternLuma = anyAc ? 15 : 0;

  // This follows the decoder's order: first the inverse Hadamard on the levels, then the DC
  // dequantisation of each block.
  InverseHadamard4x4(dc);
  for (int block = 0; block < 16; ++block) {
    Reconstruct4x4(levels.luma[block], DequantizeLumaDc(dc[block], q), levels.lumaCount[block] != 0, q,
                   prediction, reconstruction, (block % 4) * 4, (block / 4) * 4);
  }
}

void CodeInterLuma(PlaneBlock source, PlaneBlock prediction, MutablePlaneBlock reconstruction,
                   const PairQuantizer& q, const MacroblockSads& sads, MacroblockLevels& levels) {
  levels.codedBlockPatternLuma = 0;
  for (int y = 0; y < 16; y += 4) {
    for (int x = 0; x < 16; x += 8) {
      const int block = y + x / 4;  // raster index of the left block of the pair
      int16_t(*pairLevels)[16] = levels.luma + block;
      uint8_t counts[2] = {0, 0};
      // Both blocks of the pair must be at or under the limit. Then their levels are zeroed,
      // counts stay 0, and the prediction is copied as the reconstruction.
      if (sads.luma4x4[block] <= q.scalar.zeroBlockSadLimit && sads.luma4x4[block + 1] <= q.scalar.zeroBlockSadLimit) {
        std::memset(pairLevels, 0, 2 * sizeof(pairLevels[0]));
        CopyBlock<4>(prediction, reconstruction, x, y);
        CopyBlock<4>(prediction, reconstruction, x + 4, y);
      } else {
        const BlockPairPlace place{source.samples + y * source.stride + x, source.stride,
                                   prediction.samples + y * prediction.stride + x, prediction.stride,
                                   reconstruction.samples + y * reconstruction.stride + x, reconstruction.stride};
        CodeInterBlockPair(place, q, pairLevels, counts);
      }
      for (int half = 0; half < 2; ++half) {
        levels.lumaCount[block + half] = counts[half];
        if (counts[half] != 0) {
          // The quadrant bit comes from the pair's position: y = 12, x = 8 gives 1 * 2 + 1 = 3,
          // the bottom right. Both blocks of a pair always lie in one quadrant.
          levels.codedBlockPatternLuma |= 1 << ((y / 8) * 2 + x / 8);
        }
      }
    }
  }
}

void CodeChroma(int component, PlaneBlock source, PlaneBlock prediction, MutablePlaneBlock reconstruction,
                const PairQuantizer& pairs, MacroblockLevels& levels) {
  const Quantizer& q = pairs.scalar;
  auto& dcLevels = levels.chromaDc[component];
  auto& acLevels = levels.chromaAc[component];
  auto& acCounts = levels.chromaAcCount[component];
  int32_t dc[4];
  for (int y = 0; y < 8; y += 4) {
    // y = 0 gives blocks 0 and 1, and y = 4 gives blocks 2 and 3. Each call covers the full
    // 8-sample width.
    const int block = y / 2;  // raster index of the left block of the pair
    int32_t pairDc[2];
    uint8_t counts[2];
    QuantiseAcPair(source.samples + y * source.stride, source.stride, prediction.samples + y * prediction.stride,
                   prediction.stride, pairs, acLevels + block, counts, pairDc);
    for (int half = 0; half < 2; ++half) {
      dc[block + half] = pairDc[half];
      acCounts[block + half] = counts[half];
    }
  }
  // The same Hadamard2x2 call also serves as the inverse below, since the 2x2 Hadamard is its own
  // inverse up to a factor.
  Hadamard2x2(dc);
  for (int i = 0; i < 4; ++i) {
    dcLevels[i] = QuantizeDc(dc[i], q);
    dc[i] = dcLevels[i];
  }
  Hadamard2x2(dc);
  for (int block = 0; block < 4; ++block) {
    Reconstruct4x4(acLevels[block], DequantizeChromaDc(dc[block], q), acCounts[block] != 0, q, prediction,
                   reconstruction, (block % 2) * 4, (block / 2) * 4);
  }
}

void FinishChromaPattern(MacroblockLevels& levels) {
  bool anyDc = false;
  bool anyAc = false;
  for (int component = 0; component < 2; ++component) {
    for (int i = 0; i < 4; ++i) {
      anyDc = anyDc || levels.chromaDc[component][i] != 0;
      anyAc = anyAc || levels.chromaAcCount[component][i] != 0;
    }
  }
  // The pattern is 2 when either component has an AC level, otherwise 1 when any DC level is
  // nonzero, otherwise 0. This needs both components coded first.
  levels.codedBlockPatternChroma = anyAc ? 2 : (anyDc ? 1 : 0);
}

}  // namespace sim::tw5864::h264
