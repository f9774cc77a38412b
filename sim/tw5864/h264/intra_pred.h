#pragma once

#include <cstdint>

namespace sim::tw5864::h264 {

// Intra16x16PredMode values as coded in mb_type.
enum class LumaIntraMode : uint8_t { kVertical = 0, kHorizontal = 1, kDc = 2, kPlane = 3 };
// intra_chroma_pred_mode values.
enum class ChromaIntraMode : uint8_t { kDc = 0, kHorizontal = 1, kVertical = 2, kPlane = 3 };

// The constructed (not yet deblocked) samples around a square block of N = 16 (luma) or 8 (one
// chroma component), as intra prediction sees them.
template <int N>
struct IntraNeighbours {
  bool hasTop = false;
  bool hasLeft = false;  // top-left is available exactly when both are (one slice per picture)
  uint8_t top[N] = {};
  uint8_t left[N] = {};
  uint8_t topLeft = 0;

  void Gather(const uint8_t* plane, int stride, int x, int y);
};

bool IsAvailable(LumaIntraMode mode, const IntraNeighbours<16>& n);
bool IsAvailable(ChromaIntraMode mode, const IntraNeighbours<8>& n);

// Writes the N x N prediction in raster order (stride N).
void PredictLuma16x16(LumaIntraMode mode, const IntraNeighbours<16>& n, uint8_t prediction[256]);
void PredictChroma8x8(ChromaIntraMode mode, const IntraNeighbours<8>& n, uint8_t prediction[64]);

}  // namespace sim::tw5864::h264
