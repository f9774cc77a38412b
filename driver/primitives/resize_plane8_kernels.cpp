#include "driver/primitives/resize_plane8_kernels.h"

#include <cmath>

#include "driver/primitives/block_allocator.h"

namespace {

// Walks the source positions of successive destination samples: starts at 0.5 / factor and adds
// 1 / factor per sample, in double precision.
struct POSITION_WALK {
  double dPosition;
  double dStep;
};

POSITION_WALK StartWalk(double dFactor) { return POSITION_WALK{0.5 / dFactor, 1.0 / dFactor}; }

LONG ClampIndex(double dIndex, LONG nExtent) {
  if (dIndex <= 0.0) return 0;
  if (dIndex >= nExtent - 1) return nExtent - 1;
  return static_cast<LONG>(dIndex);
}

// The nearest source sample of the walk's position; the clamp keeps a destination forced to one
// sample from reading past a rectangle narrower than 1 / factor.
LONG NextNearestIndex(POSITION_WALK& Walk, LONG nExtent) {
  LONG nIndex = ClampIndex(std::floor(Walk.dPosition + kResizePositionEpsilon), nExtent);
  Walk.dPosition += Walk.dStep;
  return nIndex;
}

struct LINEAR_TAP {
  LONG nFirst;     // the lower of the two source samples
  LONG nSecond;    // the upper one (equal to the first at the edges)
  double dWeight;  // of the second sample
};

LINEAR_TAP NextLinearTap(POSITION_WALK& Walk, LONG nExtent) {
  // The destination sample's centre in source coordinates.
  double dCentre = Walk.dPosition - 0.5;
  Walk.dPosition += Walk.dStep;
  if (dCentre <= 0.0) return LINEAR_TAP{0, 0, 0.0};
  if (dCentre >= nExtent - 1) return LINEAR_TAP{nExtent - 1, nExtent - 1, 0.0};
  LONG nFirst = static_cast<LONG>(dCentre);
  return LINEAR_TAP{nFirst, nFirst + 1, dCentre - nFirst};
}

const UCHAR* SourceRow(const RESIZE_PLANE8_JOB& Job, LONG nRow) {
  return Job.pSource + static_cast<LONG_PTR>(Job.nSourceStep) * nRow;
}

PUCHAR DestinationRow(const RESIZE_PLANE8_JOB& Job, LONG nRow) {
  return Job.pDestination + static_cast<LONG_PTR>(Job.nDestinationStep) * nRow;
}

double Lerp(double dFirst, double dSecond, double dWeight) { return dFirst + (dSecond - dFirst) * dWeight; }

template <typename ENTRY>
ENTRY* AllocTable(LONG nEntries) {
  LONGLONG nBytes = static_cast<LONGLONG>(nEntries) * static_cast<LONGLONG>(sizeof(ENTRY));
  if (nBytes > 0x7FFFFFFF) return nullptr;
  return static_cast<ENTRY*>(AllocBuffer(static_cast<LONG>(nBytes)));
}

}  // namespace

PRIMITIVE_STATUS ResizeNearest8(const RESIZE_PLANE8_JOB& Job) {
  // The column table is built before any row is written, so a failure leaves the destination as it was.
  LONG* pColumns = AllocTable<LONG>(Job.nWidth);
  if (pColumns == nullptr) return PRIMITIVE_ERROR_NO_MEMORY;
  POSITION_WALK Columns = StartWalk(Job.dXFactor);
  for (LONG j = 0; j < Job.nWidth; ++j) pColumns[j] = NextNearestIndex(Columns, Job.nSourceWidth);

  POSITION_WALK Rows = StartWalk(Job.dYFactor);
  for (LONG i = 0; i < Job.nHeight; ++i) {
    const UCHAR* pFrom = SourceRow(Job, NextNearestIndex(Rows, Job.nSourceHeight));
    PUCHAR pTo = DestinationRow(Job, i);
    for (LONG j = 0; j < Job.nWidth; ++j) pTo[j] = pFrom[pColumns[j]];
  }
  FreeBuffer(pColumns);
  return PRIMITIVE_SUCCESS;
}

PRIMITIVE_STATUS ResizeLinear8(const RESIZE_PLANE8_JOB& Job) {
  LINEAR_TAP* pColumns = AllocTable<LINEAR_TAP>(Job.nWidth);
  if (pColumns == nullptr) return PRIMITIVE_ERROR_NO_MEMORY;
  POSITION_WALK Columns = StartWalk(Job.dXFactor);
  for (LONG j = 0; j < Job.nWidth; ++j) pColumns[j] = NextLinearTap(Columns, Job.nSourceWidth);

  POSITION_WALK Rows = StartWalk(Job.dYFactor);
  for (LONG i = 0; i < Job.nHeight; ++i) {
    LINEAR_TAP Row = NextLinearTap(Rows, Job.nSourceHeight);
    const UCHAR* pUpper = SourceRow(Job, Row.nFirst);
    const UCHAR* pLower = SourceRow(Job, Row.nSecond);
    PUCHAR pTo = DestinationRow(Job, i);
    for (LONG j = 0; j < Job.nWidth; ++j) {
      const LINEAR_TAP& Column = pColumns[j];
      double dUpper = Lerp(pUpper[Column.nFirst], pUpper[Column.nSecond], Column.dWeight);
      double dLower = Lerp(pLower[Column.nFirst], pLower[Column.nSecond], Column.dWeight);
      pTo[j] = static_cast<UCHAR>(Lerp(dUpper, dLower, Row.dWeight) + 0.5);
    }
  }
  FreeBuffer(pColumns);
  return PRIMITIVE_SUCCESS;
}
