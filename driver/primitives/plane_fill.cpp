/*
 * Paints a strided plane either with one byte value or with a repeating 4-byte pixel. Each row is
 * found from the first row by a signed step, so a negative step walks upward. The pixel fill
 * builds a 16-byte pattern of four copies of the pixel once, then copies it along each row.
 */
#include "driver/primitives/plane_fill.h"

#include <cstring>

namespace {

constexpr SIZE_T kChunkBytes = 16;

// The product is taken in LONG_PTR, so a large step times a high row does not overflow 32 bits.
PUCHAR RowAt(PUCHAR pFirstRow, LONG nStep, LONG nRow) { return pFirstRow + static_cast<LONG_PTR>(nStep) * nRow; }

bool IsEmpty(IMAGE_SIZE Size) { return Size.Width <= 0 || Size.Height <= 0; }

// Stores the 16-byte pattern over the row, 16 bytes at a time, then the remaining whole pixels.
void FillRowWithPattern(PUCHAR pRow, SIZE_T nBytes, const UCHAR (&pattern)[kChunkBytes]) {
  SIZE_T nDone = 0;
  for (; nDone + kChunkBytes <= nBytes; nDone += kChunkBytes) std::memcpy(pRow + nDone, pattern, kChunkBytes);
  // The remainder is always a multiple of 4 below 16. For example, width 5 gives 20 bytes: one
  // 16-byte chunk, then 4 bytes from the pattern's start, which keeps the pixel order.
  std::memcpy(pRow + nDone, pattern, nBytes - nDone);
}

}  // namespace

PRIMITIVE_STATUS PlaneSet8(BYTE nValue, PUCHAR pDestination, LONG nStep, IMAGE_SIZE Size) {
  if (pDestination == nullptr) return PRIMITIVE_ERROR_NULL_POINTER;
  if (IsEmpty(Size)) return PRIMITIVE_ERROR_SIZE;
  for (LONG nRow = 0; nRow < Size.Height; ++nRow) {
    std::memset(RowAt(pDestination, nStep, nRow), nValue, static_cast<SIZE_T>(Size.Width));
  }
  return PRIMITIVE_SUCCESS;
}

PRIMITIVE_STATUS PixelSet32(const UCHAR* pValue, PUCHAR pDestination, LONG nStep, IMAGE_SIZE Size) {
  if (pValue == nullptr || pDestination == nullptr) return PRIMITIVE_ERROR_NULL_POINTER;
  if (IsEmpty(Size)) return PRIMITIVE_ERROR_SIZE;
  UCHAR pattern[kChunkBytes];
  for (SIZE_T i = 0; i < kChunkBytes; i += 4) std::memcpy(pattern + i, pValue, 4);
  SIZE_T nRowBytes = static_cast<SIZE_T>(Size.Width) * 4;
  for (LONG nRow = 0; nRow < Size.Height; ++nRow) {
    FillRowWithPattern(RowAt(pDestination, nStep, nRow), nRowBytes, pattern);
  }
  return PRIMITIVE_SUCCESS;
}
