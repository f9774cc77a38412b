#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::tw5864::h264 {

// The thresholds of one QP: alpha, beta and tC0 by boundary strength 1-3.
struct LumaEdgeThresholds {
  int alpha;
  int beta;
  const uint8_t* tc0;
};

// Boundary strengths of one macroblock's luma edges, [edge][segment] (0 leaves a segment alone).
using LumaEdgeStrengths = int[4][4];

// Filters one macroblock's luma edges as the scalar filter does (vertical edges left to right,
// then horizontal ones top to bottom), 16 samples along an edge at a time.
using DeblockLumaRoutine = void (*)(uint8_t* mbOrigin, ptrdiff_t stride, const LumaEdgeStrengths& vertical,
                                    const LumaEdgeStrengths& horizontal, const LumaEdgeThresholds& t);
// Every vector tier the processor runs (eight, then sixteen positions per pass), the widest last;
// empty where it has none.
std::vector<DeblockLumaRoutine> DeblockLumaTiers();

}  // namespace sim::tw5864::h264
