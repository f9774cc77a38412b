#pragma once

#include "sim/tw5864/h264/bit_writer.h"
#include "sim/tw5864/h264/coded_block_map.h"
#include "sim/tw5864/h264/intra_pred.h"
#include "sim/tw5864/h264/macroblock_residual.h"

namespace sim::tw5864::h264 {

// Writes macroblock_layer() for the two macroblock kinds this encoder produces. The coefficient
// counts of the macroblock must already be in the map (RecordCounts), since nC of a block depends
// on its left and upper neighbours, which may lie in the same macroblock.

// Stores the counts of a coded macroblock (or zeros for a skipped one) and its intra flag.
void RecordCounts(CodedBlockMap& map, int mbX, int mbY, const MacroblockLevels* levels, bool intra);

// I_16x16 (in an I slice, or intra in a P slice, whose mb_type values start 5 higher).
void WriteIntra16x16Macroblock(BitWriter& out, const CodedBlockMap& map, int mbX, int mbY, bool inPSlice,
                               LumaIntraMode lumaMode, ChromaIntraMode chromaMode,
                               const MacroblockLevels& levels);

// P_L0_16x16 with reference 0 and motion vector difference (0, 0).
void WriteInterMacroblock(BitWriter& out, const CodedBlockMap& map, int mbX, int mbY,
                          const MacroblockLevels& levels);

}  // namespace sim::tw5864::h264
