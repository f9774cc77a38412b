#pragma once

#include <cstdint>

namespace sim::tw5864 {

// The chip's engines address up to 16 inputs; every source is indexed the same way.
inline constexpr int kSourceInputCount = 16;

constexpr bool IsSourceInput(int input) { return input >= 0 && input < kSourceInputCount; }

// The two analogue line standards the decoders lock to.
enum class LineStandard { k525, k625 };

struct FrameRate {
  std::uint32_t numerator;
  std::uint32_t denominator;
};

// Active picture of the standard as the decoders deliver it.
constexpr int ActiveWidth(LineStandard) { return 720; }
constexpr int ActiveHeight(LineStandard standard) {
  return standard == LineStandard::k525 ? 480 : 576;
}

constexpr FrameRate PictureRate(LineStandard standard) {
  return standard == LineStandard::k525 ? FrameRate{30000, 1001} : FrameRate{25, 1};
}
constexpr FrameRate FieldRate(LineStandard standard) {
  return standard == LineStandard::k525 ? FrameRate{60000, 1001} : FrameRate{50, 1};
}

}  // namespace sim::tw5864
