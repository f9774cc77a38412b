/*
 * Compares two 8-bit planes sample by sample, skipping the pixels of an optional excluded
 * rectangle. ComparePlanes sums the squared error, counts the compared pixels and tracks the
 * largest difference; Psnr turns the mean of that error into decibels against a peak of 255.
 */
#include "sim/tw5864/sources/psnr.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace sim::tw5864 {
namespace {

bool ValidPair(const PlanePair& planes) {
  return planes.a != nullptr && planes.b != nullptr && planes.width > 0 && planes.height > 0 &&
         planes.strideA >= planes.width && planes.strideB >= planes.width;
}

}  // namespace

std::optional<PlaneDifference> ComparePlanes(const PlanePair& planes,
                                             std::optional<PixelRect> excluded) {
  if (!ValidPair(planes)) return std::nullopt;
  PlaneDifference difference;
  for (int y = 0; y < planes.height; ++y) {
    const std::uint8_t* rowA = planes.a + static_cast<std::ptrdiff_t>(y) * planes.strideA;
    const std::uint8_t* rowB = planes.b + static_cast<std::ptrdiff_t>(y) * planes.strideB;
    for (int x = 0; x < planes.width; ++x) {
      if (excluded && excluded->Contains(x, y)) continue;
      // A difference is at most 255, so its square of 65025 fits an int before widening.
      const int delta = std::abs(rowA[x] - rowB[x]);
      difference.squaredError += static_cast<std::uint64_t>(delta * delta);
      difference.comparedPixels += 1;
      if (delta > difference.maxAbsDifference) difference.maxAbsDifference = delta;
    }
  }
  return difference;
}

std::optional<double> Psnr(const PlanePair& planes, std::optional<PixelRect> excluded) {
  const std::optional<PlaneDifference> difference = ComparePlanes(planes, excluded);
  if (!difference || difference->comparedPixels == 0) return std::nullopt;
  if (difference->squaredError == 0) return std::numeric_limits<double>::infinity();
  const double meanSquaredError = static_cast<double>(difference->squaredError) /
                                  static_cast<double>(difference->comparedPixels);
  // A mean squared error of 1 gives 10 x log10(65025), about 48.1 dB.
  return 10.0 * std::log10(255.0 * 255.0 / meanSquaredError);
}

}  // namespace sim::tw5864
