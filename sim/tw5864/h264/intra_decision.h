#pragma once

#include <cstdint>

#include "sim/tw5864/h264/intra_pred.h"
#include "sim/tw5864/h264/macroblock_residual.h"

namespace sim::tw5864::h264 {

// Cheap mode decisions: every available mode is predicted and the one with the smallest sum of
// absolute differences against the source wins.

struct LumaIntraChoice {
  LumaIntraMode mode = LumaIntraMode::kDc;
  int32_t sad = 0;
  uint8_t prediction[256];
};
void ChooseLumaIntraMode(const IntraNeighbours<16>& neighbours, PlaneBlock source, LumaIntraChoice& choice);

// One mode serves both chroma components; their SADs are added.
struct ChromaIntraChoice {
  ChromaIntraMode mode = ChromaIntraMode::kDc;
  uint8_t prediction[2][64];
};
void ChooseChromaIntraMode(const IntraNeighbours<8> (&neighbours)[2], const PlaneBlock (&source)[2],
                           ChromaIntraChoice& choice);

}  // namespace sim::tw5864::h264
