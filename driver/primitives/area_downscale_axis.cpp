/*
 * Describes one axis of the area downscale and builds its per-phase tap weights in integer units,
 * so each overlap is exact before it becomes a float.
 */
#include "driver/primitives/area_downscale_axis.h"

#include <algorithm>
#include <numeric>

AREA_AXIS DescribeAreaAxis(LONG nSource, LONG nDestination) {
  LONG nCommon = std::gcd(nSource, nDestination);
  AREA_AXIS Axis = {};
  Axis.nPeriodSource = nSource / nCommon;
  Axis.nPeriodDestination = nDestination / nCommon;
  LONG nRemainder = Axis.nPeriodSource % Axis.nPeriodDestination;
  // For 6 source to 4 destination samples: gcd 2, Sp = 3, Dp = 2, remainder 1, so 1 + 1 = 2 taps.
  Axis.nTaps = Axis.nPeriodSource / Axis.nPeriodDestination + (nRemainder == 0 ? 0 : nRemainder == 1 ? 1 : 2);
  return Axis;
}

void BuildAreaAxisWeights(const AREA_AXIS& Axis, LONG* pFirst, float* pWeights) {
  const LONGLONG nSourceUnits = Axis.nPeriodDestination;  // units per source sample
  const LONGLONG nDestinationUnits = Axis.nPeriodSource;  // units per destination sample
  for (LONG c = 0; c < Axis.nPeriodDestination; ++c) {
    LONGLONG nStart = c * nDestinationUnits;
    LONGLONG nEnd = nStart + nDestinationUnits;
    LONGLONG nFirst = nStart / nSourceUnits;
    pFirst[c] = static_cast<LONG>(nFirst);
    float* pTaps = pWeights + static_cast<LONG_PTR>(c) * Axis.nTaps;
    for (LONG t = 0; t < Axis.nTaps; ++t) {
      LONGLONG nSampleStart = (nFirst + t) * nSourceUnits;
      // With Sp = 3 and Dp = 2, destination 0 spans units [0, 3) and gets weights 1.0 and 0.5 from
      // sources 0 and 1. Destination 1 spans [3, 6), starts at source 1, and gets 0.5 and 1.0.
      LONGLONG nOverlap = std::min(nSampleStart + nSourceUnits, nEnd) - std::max(nSampleStart, nStart);
      pTaps[t] = nOverlap > 0 ? static_cast<float>(nOverlap) / static_cast<float>(nSourceUnits) : 0.0f;
    }
  }
}
