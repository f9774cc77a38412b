#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/tw5864/h264/deblock_luma_lanes.h"

namespace sim::tw5864::h264 {

// Filters one macroblock's edges of one chroma component (8x8 samples) as the scalar filter does:
// vertical edges 0 and 4 take the strengths of luma edges 0 and 2 (the first vertical edges, then
// the horizontal ones), eight positions along an edge at a time; chroma position k along an edge
// lies in luma segment k / 2. `t` holds the chroma QP's thresholds. False where the processor
// has no vector tier for it; nothing is then changed.
bool DeblockChromaLanes(uint8_t* mbOrigin, ptrdiff_t stride, const LumaEdgeStrengths& vertical,
                        const LumaEdgeStrengths& horizontal, const LumaEdgeThresholds& t);

}  // namespace sim::tw5864::h264
