// Area-averaging downscale of signed 16-bit samples (the driver resamples 16-bit PCM with it).
#pragma once

#include "driver/primitives/primitive_types.h"

// The work buffer that AreaDownscale16 needs for these sizes, in bytes (allocate it with
// AllocBuffer). -8 for a null out pointer, -6 for a width, height or channel count of 0 or less
// (or a size beyond 2 GB).
PRIMITIVE_STATUS AreaDownscaleBufferSize16(IMAGE_SIZE SourceSize, IMAGE_SIZE DestinationSize, LONG nChannels,
                                           LONG* pBufferBytes);

// Each destination sample becomes the mean of the source area it covers: source samples weighted by
// their overlap with it, summed in single precision, scaled by the size ratio, plus 0.5 and
// truncated towards zero (stored without saturation). Equal sizes copy. Steps are in bytes.
// -8 null pointer; -14 a step below 1; -6 a width or height of 0 or less, or a destination larger
// than the source along either axis.
PRIMITIVE_STATUS AreaDownscale16(const SHORT* pSource, LONG nSourceStep, IMAGE_SIZE SourceSize, SHORT* pDestination,
                                 LONG nDestinationStep, IMAGE_SIZE DestinationSize, PUCHAR pBuffer);
