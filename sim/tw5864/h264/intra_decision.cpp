/*
 * Picks intra 16x16 luma and 8x8 chroma modes by trying each mode that IsAvailable allows. Each
 * candidate prediction is scored by its SAD against the source, and the lowest score wins, keeping
 * its mode and prediction samples.
 */
#include "sim/tw5864/h264/intra_decision.h"

#include <cstring>
#include <limits>

#include "sim/tw5864/h264/sad.h"

namespace sim::tw5864::h264 {

void ChooseLumaIntraMode(const IntraNeighbours<16>& neighbours, PlaneBlock source, LumaIntraChoice& choice) {
  constexpr LumaIntraMode kModes[] = {LumaIntraMode::kDc, LumaIntraMode::kVertical,
                                      LumaIntraMode::kHorizontal, LumaIntraMode::kPlane};
  // DC is always available and tried first, so it always replaces this maximum; the strict
  // comparison keeps the earlier mode on a tie.
  choice.sad = std::numeric_limits<int32_t>::max();
  uint8_t candidate[256];
  for (const LumaIntraMode mode : kModes) {
    if (!IsAvailable(mode, neighbours)) {
      continue;
    }
    PredictLuma16x16(mode, neighbours, candidate);
    const int32_t sad = BlockSad<16>(source.samples, source.stride, candidate, 16);
    if (sad < choice.sad) {
      choice.sad = sad;
      choice.mode = mode;
      // The prediction is copied only when the score improves, so candidate can be reused as
      // scratch space for the next mode.
      std::memcpy(choice.prediction, candidate, sizeof(candidate));
    }
  }
}

void ChooseChromaIntraMode(const IntraNeighbours<8> (&neighbours)[2], const PlaneBlock (&source)[2],
                           ChromaIntraChoice& choice) {
  constexpr ChromaIntraMode kModes[] = {ChromaIntraMode::kDc, ChromaIntraMode::kVertical,
                                        ChromaIntraMode::kHorizontal, ChromaIntraMode::kPlane};
  int32_t bestSad = std::numeric_limits<int32_t>::max();
  uint8_t candidate[2][64];
  for (const ChromaIntraMode mode : kModes) {
    // Availability comes from the first component's neighbours alone and applies to both
    // components.
    if (!IsAvailable(mode, neighbours[0])) {
      continue;
    }
    int32_t sad = 0;
    for (int component = 0; component < 2; ++component) {
      PredictChroma8x8(mode, neighbours[component], candidate[component]);
      sad += BlockSad<8>(source[component].samples, source[component].stride, candidate[component], 8);
    }
    if (sad < bestSad) {
      bestSad = sad;
      choice.mode = mode;
      // The two 64-sample arrays are contiguous, so one copy of 128 bytes moves both.
      std::memcpy(choice.prediction, candidate, sizeof(candidate));
    }
  }
}

}  // namespace sim::tw5864::h264
