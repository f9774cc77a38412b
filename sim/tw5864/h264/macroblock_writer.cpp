/*
 * Writes macroblock layers in H.264 CAVLC syntax: mb_type, prediction fields, coded_block_pattern
 * and mb_qp_delta, then residual blocks taken from MacroblockLevels. CodedBlockMap holds
 * coefficient counts per 4x4 block across the picture. RecordCounts stores one macroblock's counts
 * there, and the writers read neighbour counts back to predict each block's count. Because
 * neighbours inside the same macroblock are read from the map, a macroblock's counts must be
 * recorded before its blocks are written.
 */
#include "sim/tw5864/h264/macroblock_writer.h"

#include <cstring>

#include "sim/tw5864/h264/cavlc.h"
#include "sim/tw5864/h264/cavlc_tables.h"

namespace sim::tw5864::h264 {
namespace {

// In a P slice, mb_type 0 is P_L0_16x16: one partition with one motion vector.
constexpr uint32_t kPL016x16MbType = 0;
constexpr uint32_t kFirstIntraMbTypeInP = 5;  // P-slice mb_type of I slice type 0

// luma4x4BlkIdx (coding order, 8x8 quadrant by quadrant) -> raster position in the macroblock.
constexpr int kBlockRasterPosition[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

int LumaPredictedCount(const CodedBlockMap& map, int blockX, int blockY) {
  // Availability is judged only by the picture edge. A missing neighbour is flagged, and its count
  // is passed as 0.
  const bool hasLeft = blockX > 0;
  const bool hasTop = blockY > 0;
  return PredictCoefficientCount(hasLeft, hasLeft ? map.LumaCount(blockX - 1, blockY) : 0, hasTop,
                                 hasTop ? map.LumaCount(blockX, blockY - 1) : 0);
}

int ChromaPredictedCount(const CodedBlockMap& map, int component, int blockX, int blockY) {
  const bool hasLeft = blockX > 0;
  const bool hasTop = blockY > 0;
  return PredictCoefficientCount(hasLeft, hasLeft ? map.ChromaCount(component, blockX - 1, blockY) : 0,
                                 hasTop, hasTop ? map.ChromaCount(component, blockX, blockY - 1) : 0);
}

// Luma blocks of the quadrants marked in the pattern, in coding order. Intra16x16 AC blocks
// carry 15 levels (position 0 went to the DC block).
void WriteLumaBlocks(BitWriter& out, const CodedBlockMap& map, int mbX, int mbY,
                     const MacroblockLevels& levels, bool acOnly) {
  for (int index = 0; index < 16; ++index) {
    // index / 4 is the 8x8 quadrant, because coding order finishes one quadrant before starting
    // the next. Quadrants whose bit is clear send no blocks.
    if ((levels.codedBlockPatternLuma & (1 << (index / 4))) == 0) {
      continue;
    }
    const int position = kBlockRasterPosition[index];
    const int blockX = mbX * 4 + position % 4;
    const int blockY = mbY * 4 + position / 4;
    // acOnly starts at level 1, so Intra16x16 blocks send 15 levels; their position 0 travels in
    // lumaDc.
    WriteRasterResidualBlock(out, levels.luma[position], acOnly ? 1 : 0, LumaPredictedCount(map, blockX, blockY));
  }
}

void WriteChromaBlocks(BitWriter& out, const CodedBlockMap& map, int mbX, int mbY,
                       const MacroblockLevels& levels) {
  if (levels.codedBlockPatternChroma == 0) {
    return;
  }
  // All Cb and Cr DC blocks come before any AC block. They take kChromaDcCoefficientCount where
  // other blocks take a neighbour prediction.
  for (int component = 0; component < 2; ++component) {
    // The 2x2 DC matrix is coded in raster order.
    WriteResidualBlock(out, levels.chromaDc[component], 4, kChromaDcCoefficientCount);
  }
  // Pattern 1 sends the DC blocks only.
  if (levels.codedBlockPatternChroma != 2) {
    return;
  }
  for (int component = 0; component < 2; ++component) {
    for (int block = 0; block < 4; ++block) {
      const int blockX = mbX * 2 + block % 2;
      const int blockY = mbY * 2 + block / 2;
      // Starting at level 1, each chroma AC block sends 15 levels.
      WriteRasterResidualBlock(out, levels.chromaAc[component][block], 1,
                               ChromaPredictedCount(map, component, blockX, blockY));
    }
  }
}

}  // namespace

void RecordCounts(CodedBlockMap& map, int mbX, int mbY, const MacroblockLevels* levels, bool intra) {
  for (int position = 0; position < 16; ++position) {
    // A null levels records zero for every block.
    map.LumaCount(mbX * 4 + position % 4, mbY * 4 + position / 4) =
        levels != nullptr ? levels->lumaCount[position] : 0;
  }
  // Chroma AC counts are recorded only when pattern 2 sends them. Otherwise neighbours must see 0.
  const bool chromaAcCoded = levels != nullptr && levels->codedBlockPatternChroma == 2;
  for (int component = 0; component < 2; ++component) {
    for (int block = 0; block < 4; ++block) {
      map.ChromaCount(component, mbX * 2 + block % 2, mbY * 2 + block / 2) =
          chromaAcCoded ? levels->chromaAcCount[component][block] : 0;
    }
  }
  map.SetIntra(mbX, mbY, intra);
}

void WriteIntra16x16Macroblock(BitWriter& out, const CodedBlockMap& map, int mbX, int mbY, bool inPSlice,
                               LumaIntraMode lumaMode, ChromaIntraMode chromaMode,
                               const MacroblockLevels& levels) {
  // Example: Plane (3), chroma pattern 2 and luma pattern 15 give 1 + 3 + 8 + 12 = 24, which
  // becomes 29 in a P slice.
  const uint32_t intraType = 1 + static_cast<uint32_t>(lumaMode) +
                             4 * static_cast<uint32_t>(levels.codedBlockPatternChroma) +
                             (levels.codedBlockPatternLuma != 0 ? 12 : 0);
  out.PutUe(inPSlice ? kFirstIntraMbTypeInP + intraType : intraType);
  out.PutUe(static_cast<uint32_t>(chromaMode));
  out.PutSe(0);  // mb_qp_delta: one QP per picture
  // The DC block sends all 16 levels and predicts its count from block 0's neighbours.
  WriteRasterResidualBlock(out, levels.lumaDc, 0, LumaPredictedCount(map, mbX * 4, mbY * 4));
  WriteLumaBlocks(out, map, mbX, mbY, levels, true);
  WriteChromaBlocks(out, map, mbX, mbY, levels);
}

void WriteInterMacroblock(BitWriter& out, const CodedBlockMap& map, int mbX, int mbY,
                          const MacroblockLevels& levels) {
  out.PutUe(kPL016x16MbType);
  out.PutSe(0);  // mvd_l0 x: the predictor is (0, 0) because every motion vector is
  out.PutSe(0);  // mvd_l0 y
  // The chroma pattern sits in the high part: chroma 1 with luma 5 gives 21, which the table maps
  // to a codeNum.
  const int pattern = levels.codedBlockPatternChroma * 16 + levels.codedBlockPatternLuma;
  out.PutUe(cavlc::kInterCbpCodeNum.byPattern[pattern]);
  // mb_qp_delta is present only when some residual is coded.
  if (pattern != 0) {
    out.PutSe(0);  // mb_qp_delta
  }
  WriteLumaBlocks(out, map, mbX, mbY, levels, false);
  WriteChromaBlocks(out, map, mbX, mbY, levels);
}

}  // namespace sim::tw5864::h264
