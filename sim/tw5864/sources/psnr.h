#pragma once

// Picture comparison for tests and tools: squared error and PSNR between two 8-bit planes,
// optionally ignoring one rectangle (an on-screen text band, for example).

#include <cstdint>
#include <optional>

#include "sim/tw5864/sources/picture.h"

namespace sim::tw5864 {

struct PlaneDifference {
  std::uint64_t squaredError = 0;
  std::uint64_t comparedPixels = 0;
  int maxAbsDifference = 0;
};

struct PlanePair {
  const std::uint8_t* a = nullptr;
  int strideA = 0;
  const std::uint8_t* b = nullptr;
  int strideB = 0;
  int width = 0;
  int height = 0;
};

// Nothing for null planes, a non-positive size or a stride narrower than the width.
std::optional<PlaneDifference> ComparePlanes(const PlanePair& planes,
                                             std::optional<PixelRect> excluded = std::nullopt);

// PSNR in dB for 8-bit samples; +infinity for identical planes. Nothing when ComparePlanes
// gives nothing or when the excluded rectangle leaves no pixel to compare.
std::optional<double> Psnr(const PlanePair& planes,
                           std::optional<PixelRect> excluded = std::nullopt);

}  // namespace sim::tw5864
