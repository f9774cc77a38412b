// The sample loops behind ResizePlane8, given a checked and clipped job.
#pragma once

#include "driver/primitives/primitive_types.h"

// Guards the position arithmetic against a product that lands just below a whole number.
constexpr double kResizePositionEpsilon = 1e-7;

struct RESIZE_PLANE8_JOB {
  const UCHAR* pSource;  // top-left sample of the clipped rectangle
  LONG nSourceStep;
  LONG nSourceWidth;  // of the clipped rectangle
  LONG nSourceHeight;
  PUCHAR pDestination;
  LONG nDestinationStep;
  LONG nWidth;  // destination samples to write
  LONG nHeight;
  double dXFactor;
  double dYFactor;
};

// Destination sample (i, j) takes source sample (floor((i + 0.5) / y factor), floor((j + 0.5) /
// x factor)), the positions accumulated in steps of 1 / factor.
PRIMITIVE_STATUS ResizeNearest8(const RESIZE_PLANE8_JOB& Job);

// Bilinear interpolation between the four source samples round the centre of each destination
// sample, edges clamped; used for every code above nearest neighbour.
PRIMITIVE_STATUS ResizeLinear8(const RESIZE_PLANE8_JOB& Job);
