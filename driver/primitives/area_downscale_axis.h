// One axis of the area downscale: the source interval that each destination sample covers.
//
// With g = gcd(source, destination), the coverage repeats every nPeriodDestination = destination / g
// destination samples, which cover nPeriodSource = source / g source samples. Measured in units of
// 1 / nPeriodDestination source sample, source sample i spans [i * Dp, (i + 1) * Dp) and
// destination sample c spans [c * Sp, (c + 1) * Sp), so every overlap is a whole number of units.
#pragma once

#include "platform/kernel/wdm.h"

struct AREA_AXIS {
  LONG nPeriodSource;
  LONG nPeriodDestination;
  // Most source samples one destination sample touches: floor(Sp / Dp) plus 0, 1 or 2 when
  // Sp mod Dp is 0, 1 or more.
  LONG nTaps;
};

AREA_AXIS DescribeAreaAxis(LONG nSource, LONG nDestination);

// Per destination sample of one period: the first source sample (relative to the period's first
// source sample) and nTaps weights, each the overlap in source samples; unused taps weigh 0.
void BuildAreaAxisWeights(const AREA_AXIS& Axis, LONG* pFirst, float* pWeights);
