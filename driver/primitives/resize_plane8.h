// Resize of an 8-bit plane (the driver uses it to resample 8-bit PCM as a one-row image).
#pragma once

#include "driver/primitives/primitive_types.h"

constexpr LONG RESIZE_NEAREST = 1;
constexpr LONG RESIZE_LINEAR = 2;
// The smoother codes are accepted for callers' sake and resample as RESIZE_LINEAR.
constexpr LONG RESIZE_CUBIC = 4;
constexpr LONG RESIZE_SUPERSAMPLE = 8;  // only when both factors are at most 1
constexpr LONG RESIZE_LANCZOS = 16;

// Resamples the part of SourceRect that lies inside the source into the destination, scaled by
// the two factors (destination / source). Only floor(rect extent x factor + 1e-7) samples per axis
// are written (at most the destination's extent); the rest of the destination is untouched.
// A source narrower or lower than 2 samples is always resized by nearest neighbour.
// Status: -8 null pointer; -6 bad source, rectangle or destination size; 29 (warning, nothing
// written) when the rectangle starts outside the source; -23 factor 0 or less; -22 unknown
// interpolation; -201 scaled extent below half a sample; -9 no memory for the position tables
// (nothing written).
PRIMITIVE_STATUS ResizePlane8(const UCHAR* pSource, IMAGE_SIZE SourceSize, LONG nSourceStep, IMAGE_RECT SourceRect,
                              PUCHAR pDestination, LONG nDestinationStep, IMAGE_SIZE DestinationSize, double dXFactor,
                              double dYFactor, LONG nInterpolation);
