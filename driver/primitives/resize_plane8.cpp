/*
 * Validates a resize request, clips the source rectangle to the source, works out how many samples
 * each axis gets, and hands a filled RESIZE_PLANE8_JOB to ResizeNearest8 or ResizeLinear8.
 * CheckArguments runs first, so ClipToSource and ScaledExtent only see a rectangle whose origin
 * lies inside the source and factors above zero. Nearest neighbour is used for RESIZE_NEAREST and
 * for sources under 2 samples on either axis; every other accepted code resamples bilinearly.
 */
#include "driver/primitives/resize_plane8.h"

#include <cmath>

#include "driver/primitives/resize_plane8_kernels.h"

namespace {

// The supersample code is accepted only when neither axis grows, e.g. factors 0.5 and 1.0 pass but
// 2.0 on either axis gives PRIMITIVE_ERROR_INTERPOLATION.
bool IsAcceptedInterpolation(LONG nInterpolation, double dXFactor, double dYFactor) {
  switch (nInterpolation) {
    case RESIZE_NEAREST:
    case RESIZE_LINEAR:
    case RESIZE_CUBIC:
    case RESIZE_LANCZOS:
      return true;
    case RESIZE_SUPERSAMPLE:
      return dXFactor <= 1.0 && dYFactor <= 1.0;
    default:
      return false;
  }
}

PRIMITIVE_STATUS CheckArguments(const UCHAR* pSource, IMAGE_SIZE SourceSize, IMAGE_RECT SourceRect,
                                const UCHAR* pDestination, IMAGE_SIZE DestinationSize, double dXFactor, double dYFactor,
                                LONG nInterpolation) {
  if (pSource == nullptr || pDestination == nullptr) return PRIMITIVE_ERROR_NULL_POINTER;
  if (SourceSize.Width <= 0 || SourceSize.Height <= 0) return PRIMITIVE_ERROR_SIZE;
  if (SourceRect.X < 0 || SourceRect.Y < 0) return PRIMITIVE_ERROR_SIZE;
  if (SourceRect.Width <= 0 || SourceRect.Height <= 0) return PRIMITIVE_ERROR_SIZE;
  // This check comes before the destination, factor and interpolation checks, so a rectangle
  // starting outside the source yields the warning even when those arguments are also bad.
  if (SourceRect.X >= SourceSize.Width || SourceRect.Y >= SourceSize.Height) {
    return PRIMITIVE_WARNING_RECT_OUTSIDE_SOURCE;
  }
  if (DestinationSize.Width <= 0 || DestinationSize.Height <= 0) return PRIMITIVE_ERROR_SIZE;
  // Written so that a NaN factor is refused too.
  if (!(dXFactor > 0.0) || !(dYFactor > 0.0)) return PRIMITIVE_ERROR_FACTOR;
  if (!IsAcceptedInterpolation(nInterpolation, dXFactor, dYFactor)) return PRIMITIVE_ERROR_INTERPOLATION;
  return PRIMITIVE_SUCCESS;
}

// Relies on X and Y lying inside the source, so the clipped extents stay at least 1; e.g. source
// width 10, X 7, width 5 clips to width 3.
IMAGE_RECT ClipToSource(IMAGE_RECT Rect, IMAGE_SIZE SourceSize) {
  if (Rect.Width > SourceSize.Width - Rect.X) Rect.Width = SourceSize.Width - Rect.X;
  if (Rect.Height > SourceSize.Height - Rect.Y) Rect.Height = SourceSize.Height - Rect.Y;
  return Rect;
}

// Samples written along one axis: the scaled rectangle extent, at most the destination's; an
// extent of at least half a sample but under one gives one sample.
bool ScaledExtent(LONG nRectExtent, double dFactor, LONG nDestinationExtent, LONG* pExtent) {
  // The epsilon lifts a product such as 3 x (1/3) = 0.9999999... to a whole 1 before the floor.
  double dScaled = nRectExtent * dFactor + kResizePositionEpsilon;
  if (dScaled >= nDestinationExtent) {
    *pExtent = nDestinationExtent;
    return true;
  }
  LONG nExtent = static_cast<LONG>(std::floor(dScaled));
  if (nExtent > 0) {
    *pExtent = nExtent;
    return true;
  }
  // e.g. width 3 at factor 0.2 gives 0.6, which floors to 0 but is at least 0.5, so one sample; at
  // factor 0.1 it gives 0.3 and the resize fails with PRIMITIVE_ERROR_EMPTY_DESTINATION.
  if (dScaled < 0.5) return false;
  *pExtent = 1;
  return true;
}

}  // namespace

PRIMITIVE_STATUS ResizePlane8(const UCHAR* pSource, IMAGE_SIZE SourceSize, LONG nSourceStep, IMAGE_RECT SourceRect,
                              PUCHAR pDestination, LONG nDestinationStep, IMAGE_SIZE DestinationSize, double dXFactor,
                              double dYFactor, LONG nInterpolation) {
  PRIMITIVE_STATUS status = CheckArguments(pSource, SourceSize, SourceRect, pDestination, DestinationSize, dXFactor,
                                           dYFactor, nInterpolation);
  if (status != PRIMITIVE_SUCCESS) return status;
  // Runs after CheckArguments, so an unknown code is still refused before being replaced here.
  if (SourceSize.Width < 2 || SourceSize.Height < 2) nInterpolation = RESIZE_NEAREST;

  IMAGE_RECT Rect = ClipToSource(SourceRect, SourceSize);
  RESIZE_PLANE8_JOB Job = {};
  if (!ScaledExtent(Rect.Width, dXFactor, DestinationSize.Width, &Job.nWidth) ||
      !ScaledExtent(Rect.Height, dYFactor, DestinationSize.Height, &Job.nHeight)) {
    return PRIMITIVE_ERROR_EMPTY_DESTINATION;
  }
  // Points the job at the clipped rectangle's top-left; the LONG_PTR cast makes the row offset
  // multiply at pointer width instead of in LONG.
  Job.pSource = pSource + static_cast<LONG_PTR>(Rect.Y) * nSourceStep + Rect.X;
  Job.nSourceStep = nSourceStep;
  Job.nSourceWidth = Rect.Width;
  Job.nSourceHeight = Rect.Height;
  Job.pDestination = pDestination;
  Job.nDestinationStep = nDestinationStep;
  Job.dXFactor = dXFactor;
  Job.dYFactor = dYFactor;

  // RESIZE_LINEAR, RESIZE_CUBIC, RESIZE_LANCZOS and RESIZE_SUPERSAMPLE all fall through to the
  // bilinear kernel.
  if (nInterpolation == RESIZE_NEAREST) return ResizeNearest8(Job);
  return ResizeLinear8(Job);
}
