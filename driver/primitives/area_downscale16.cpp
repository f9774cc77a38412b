/*
 * Downscales a block of signed 16-bit samples by area averaging, one axis after the other. For
 * each destination row, the covered source rows are weighted into a float row accumulator, and
 * each destination column then sums its covered accumulator entries. DescribeAreaAxis and
 * BuildAreaAxisWeights supply each axis's periods, tap counts and weights, laid out in the
 * caller's work buffer, which is sized beforehand by AreaDownscaleBufferSize16. The weights are
 * overlaps measured in source samples, so each sum is an area total that the size ratio turns into
 * a mean.
 */
#include "driver/primitives/area_downscale16.h"

#include <cstring>

#include "driver/primitives/area_downscale_axis.h"

namespace {

// The largest LONG, since the size is handed back through a LONG.
constexpr LONGLONG kLargestBuffer = 0x7FFFFFFF;

// Rounds up to a multiple of 16: 5 becomes 16, and 32 stays 32.
LONGLONG RoundUp16(LONGLONG n) { return (n + 15) / 16 * 16; }

bool IsEmpty(IMAGE_SIZE Size) { return Size.Width <= 0 || Size.Height <= 0; }

// The tables of one call, carved from the caller's work buffer.
struct AREA_WORK {
  float* pRow;  // the source row accumulator
  float* pColumnWeights;
  LONG* pColumnFirst;
  float* pRowWeights;
  LONG* pRowFirst;
};

template <typename ENTRY>
ENTRY* Carve(PUCHAR& pCursor, LONGLONG nEntries) {
  auto* pEntries = reinterpret_cast<ENTRY*>(pCursor);
  pCursor += nEntries * static_cast<LONGLONG>(sizeof(ENTRY));
  return pEntries;
}

// Fits within what AreaDownscaleBufferSize16 asks for: its 64 spare bytes cover the alignment.
AREA_WORK CarveWork(PUCHAR pBuffer, LONG nSourceWidth, const AREA_AXIS& Columns, const AREA_AXIS& Rows) {
  // Rounds the start up to a 16-byte boundary, losing at most 15 bytes.
  auto nStart = (reinterpret_cast<ULONG_PTR>(pBuffer) + 15) & ~static_cast<ULONG_PTR>(15);
  PUCHAR pCursor = reinterpret_cast<PUCHAR>(nStart);
  AREA_WORK Work = {};
  // Rounding the accumulator up to 16 floats (64 bytes) keeps the column weights after it 16-byte
  // aligned.
  Work.pRow = Carve<float>(pCursor, RoundUp16(nSourceWidth));
  Work.pColumnWeights = Carve<float>(pCursor, static_cast<LONGLONG>(Columns.nPeriodDestination) * Columns.nTaps);
  Work.pColumnFirst = Carve<LONG>(pCursor, Columns.nPeriodDestination);
  Work.pRowWeights = Carve<float>(pCursor, static_cast<LONGLONG>(Rows.nPeriodDestination) * Rows.nTaps);
  Work.pRowFirst = Carve<LONG>(pCursor, Rows.nPeriodDestination);
  return Work;
}

const SHORT* SourceRow(const SHORT* pSource, LONG nStep, LONG nRow) {
  return reinterpret_cast<const SHORT*>(reinterpret_cast<const UCHAR*>(pSource) + static_cast<LONG_PTR>(nStep) * nRow);
}

SHORT* DestinationRow(SHORT* pDestination, LONG nStep, LONG nRow) {
  return reinterpret_cast<SHORT*>(reinterpret_cast<PUCHAR>(pDestination) + static_cast<LONG_PTR>(nStep) * nRow);
}

void CopyBlock(const SHORT* pSource, LONG nSourceStep, SHORT* pDestination, LONG nDestinationStep, IMAGE_SIZE Size) {
  for (LONG nRow = 0; nRow < Size.Height; ++nRow) {
    std::memcpy(DestinationRow(pDestination, nDestinationStep, nRow), SourceRow(pSource, nSourceStep, nRow),
                static_cast<SIZE_T>(Size.Width) * sizeof(SHORT));
  }
}

// The rows that destination row nRow covers, weighted, summed into the row accumulator.
void AccumulateRows(const SHORT* pSource, LONG nSourceStep, LONG nSourceWidth, const AREA_AXIS& Rows,
                    const AREA_WORK& Work, LONG nRow) {
  LONG nPhase = nRow % Rows.nPeriodDestination;
  // Destination rows repeat their pattern every nPeriodDestination rows, and each period moves
  // nPeriodSource source rows on. With 3 source rows per 2 destination rows, row 3 is phase 1 of
  // period 1 and starts at source row 1 * 3 + 1 = 4.
  LONG nFirst = nRow / Rows.nPeriodDestination * Rows.nPeriodSource + Work.pRowFirst[nPhase];
  const float* pWeights = Work.pRowWeights + static_cast<LONG_PTR>(nPhase) * Rows.nTaps;
  for (LONG x = 0; x < nSourceWidth; ++x) Work.pRow[x] = 0.0f;
  // Overlaps are contiguous and the first tap always overlaps, so zero weights only come at the
  // end. Stopping at the first zero keeps rows past the covered area from being read.
  for (LONG t = 0; t < Rows.nTaps && pWeights[t] != 0.0f; ++t) {
    const SHORT* pFrom = SourceRow(pSource, nSourceStep, nFirst + t);
    for (LONG x = 0; x < nSourceWidth; ++x) Work.pRow[x] += pWeights[t] * static_cast<float>(pFrom[x]);
  }
}

float SumColumns(const AREA_AXIS& Columns, const AREA_WORK& Work, LONG nColumn) {
  LONG nPhase = nColumn % Columns.nPeriodDestination;
  LONG nFirst = nColumn / Columns.nPeriodDestination * Columns.nPeriodSource + Work.pColumnFirst[nPhase];
  const float* pWeights = Work.pColumnWeights + static_cast<LONG_PTR>(nPhase) * Columns.nTaps;
  float fSum = 0.0f;
  for (LONG t = 0; t < Columns.nTaps && pWeights[t] != 0.0f; ++t) fSum += pWeights[t] * Work.pRow[nFirst + t];
  return fSum;
}

SHORT ToSample(float fSum, float fScale) {
  // Truncation towards zero after adding 0.5, and no saturation: the mean of 16-bit samples fits.
  return static_cast<SHORT>(static_cast<LONG>(fSum * fScale + 0.5f));
}

}  // namespace

PRIMITIVE_STATUS AreaDownscaleBufferSize16(IMAGE_SIZE SourceSize, IMAGE_SIZE DestinationSize, LONG nChannels,
                                           LONG* pBufferBytes) {
  if (pBufferBytes == nullptr) return PRIMITIVE_ERROR_NULL_POINTER;
  if (IsEmpty(SourceSize) || IsEmpty(DestinationSize) || nChannels <= 0) return PRIMITIVE_ERROR_SIZE;
  AREA_AXIS Columns = DescribeAreaAxis(SourceSize.Width, DestinationSize.Width);
  AREA_AXIS Rows = DescribeAreaAxis(SourceSize.Height, DestinationSize.Height);
  LONGLONG dx = Columns.nPeriodDestination, kx = Columns.nTaps;
  LONGLONG dy = Rows.nPeriodDestination, ky = Rows.nTaps;
  // For 6 x 1 shrunk to 4 x 1 with one channel: dx = 2, kx = 2, dy = ky = 1. That gives 8 + 4 *
  // (16 + 4 + 16 + 3) + 64 = 228 bytes, of which CarveWork takes 96 plus the alignment.
  LONGLONG nBytes =
      8 * dy + 4 * (nChannels * RoundUp16(SourceSize.Width) * dy + dx * kx + RoundUp16(dx * kx) + 3 * dy * ky) + 64;
  if (nBytes > kLargestBuffer) return PRIMITIVE_ERROR_SIZE;
  *pBufferBytes = static_cast<LONG>(nBytes);
  return PRIMITIVE_SUCCESS;
}

PRIMITIVE_STATUS AreaDownscale16(const SHORT* pSource, LONG nSourceStep, IMAGE_SIZE SourceSize, SHORT* pDestination,
                                 LONG nDestinationStep, IMAGE_SIZE DestinationSize, PUCHAR pBuffer) {
  if (pSource == nullptr || pDestination == nullptr || pBuffer == nullptr) return PRIMITIVE_ERROR_NULL_POINTER;
  if (nSourceStep < 1 || nDestinationStep < 1) return PRIMITIVE_ERROR_STEP;
  if (IsEmpty(SourceSize) || IsEmpty(DestinationSize)) return PRIMITIVE_ERROR_SIZE;
  // Only shrinking is handled. TW5864_ConvertPcm widens lower-rate rows by repetition, so they
  // arrive at least as long as the destination.
  if (DestinationSize.Width > SourceSize.Width || DestinationSize.Height > SourceSize.Height) {
    return PRIMITIVE_ERROR_SIZE;
  }
  // Equal sizes are copied row by row and the work buffer is left untouched, though it must still
  // be non-null.
  if (DestinationSize.Width == SourceSize.Width && DestinationSize.Height == SourceSize.Height) {
    CopyBlock(pSource, nSourceStep, pDestination, nDestinationStep, SourceSize);
    return PRIMITIVE_SUCCESS;
  }

  AREA_AXIS Columns = DescribeAreaAxis(SourceSize.Width, DestinationSize.Width);
  AREA_AXIS Rows = DescribeAreaAxis(SourceSize.Height, DestinationSize.Height);
  AREA_WORK Work = CarveWork(pBuffer, SourceSize.Width, Columns, Rows);
  BuildAreaAxisWeights(Columns, Work.pColumnFirst, Work.pColumnWeights);
  BuildAreaAxisWeights(Rows, Work.pRowFirst, Work.pRowWeights);
  // For 6 to 4 columns and one row, the scale is 4 / 6, so a destination sample whose weights sum
  // to 1.5 source samples becomes their mean.
  float fScale = static_cast<float>(DestinationSize.Width) / static_cast<float>(SourceSize.Width) *
                 (static_cast<float>(DestinationSize.Height) / static_cast<float>(SourceSize.Height));

  for (LONG nRow = 0; nRow < DestinationSize.Height; ++nRow) {
    AccumulateRows(pSource, nSourceStep, SourceSize.Width, Rows, Work, nRow);
    SHORT* pTo = DestinationRow(pDestination, nDestinationStep, nRow);
    for (LONG nColumn = 0; nColumn < DestinationSize.Width; ++nColumn) {
      pTo[nColumn] = ToSample(SumColumns(Columns, Work, nColumn), fScale);
    }
  }
  return PRIMITIVE_SUCCESS;
}
