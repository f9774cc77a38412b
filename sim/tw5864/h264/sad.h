#pragma once

#include <cstdint>
#include <cstdlib>

namespace sim::tw5864::h264 {

// Sum of absolute differences of a size x size block.
template <int Size>
int32_t BlockSad(const uint8_t* a, int strideA, const uint8_t* b, int strideB) {
  int32_t sad = 0;
  for (int row = 0; row < Size; ++row) {
    for (int column = 0; column < Size; ++column) {
      sad += std::abs(int32_t{a[row * strideA + column]} - int32_t{b[row * strideB + column]});
    }
  }
  return sad;
}

}  // namespace sim::tw5864::h264
