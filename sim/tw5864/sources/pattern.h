#pragma once

// The video test pattern of one input: a pure function of (input, frame, size, standard), so
// the card model and a test that wants the expected picture produce the same bytes.
//
// Layout, in fractions of the picture height (it scales with the picture, so a half-size or a
// half-height picture shows the same pattern):
//   0 .. 50 %   colour bars (75 %), their order rotated by the input, reversed for inputs 8-15
//   50 .. 70 %  a luma ramp tinted with a hue that is different for each input
//   70 .. 94 %  neutral grey carrying the burned-in code (see burned_code.h)
//   94 .. 100 % an eight-step grey wedge
// Over the upper 70 % an orange box with a black rim moves a few pixels each frame (see
// motion.h); the code band is drawn last and never covered.

#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/tw5864/sources/picture.h"
#include "sim/tw5864/sources/source_limits.h"

namespace sim::tw5864 {

inline constexpr int kPatternMinWidth = 16;
inline constexpr int kPatternMinHeight = 16;
inline constexpr int kPatternMaxWidth = 720;
inline constexpr int kPatternMaxHeight = 576;

struct PatternRequest {
  int input = 0;     // 0 .. kSourceInputCount - 1
  int width = 704;   // even, kPatternMinWidth .. kPatternMaxWidth
  int height = 480;  // even, kPatternMinHeight .. kPatternMaxHeight
  LineStandard standard = LineStandard::k525;
};

enum class PatternStatus {
  kOk,
  kInputOutOfRange,
  kSizeNotEven,
  kSizeOutOfRange,
  kBadDestination,  // a null plane or a stride narrower than the plane
};

std::string_view Describe(PatternStatus status);

PatternStatus CheckPatternRequest(const PatternRequest& request);

// Renders the picture of `frame` into caller-owned planes. Nothing is written unless the
// status is kOk.
PatternStatus RenderTestPattern(const PatternRequest& request, std::uint32_t frame,
                                const I420Planes& destination);

// Convenience: the picture as a packed I420 buffer of I420FrameSize(width, height) bytes.
// Empty when CheckPatternRequest(request) is not kOk.
std::vector<std::uint8_t> RenderTestPattern(const PatternRequest& request, std::uint32_t frame);

}  // namespace sim::tw5864
