/*
 * Converts the chip's 4:2:0 picture (luma, then interleaved chroma pairs) into a YV12 buffer of
 * luma, Cr and Cb planes, truncated to the buffer size. ConvertChip420ToYv12 picks a chroma
 * splitter once and passes it to ConvertChip420ToYv12With, which copies luma in one block and lets
 * the splitter fill both chroma planes. ConvertChip420ToYv12Plain produces the same bytes one at a
 * time, taking Cr from the second byte of each pair and Cb from the first.
 */
#include "driver/primitives/yv12_conversion.h"

#include <cstring>

#include "driver/primitives/chroma_split.h"
#include "driver/primitives/yv12_conversion_with.h"

namespace {

SIZE_T Smaller(SIZE_T a, SIZE_T b) { return a < b ? a : b; }

}  // namespace

ULONG ConvertChip420ToYv12With(SPLIT_CHROMA_ROUTINE SplitChromaPairs, const UCHAR* pSource, ULONG nWidth, ULONG nHeight,
                               PUCHAR pDestination, ULONG nDestinationSize) {
  if (pSource == nullptr || pDestination == nullptr) return 0;
  const SIZE_T nLumaBytes = static_cast<SIZE_T>(nWidth) * nHeight;
  // e.g. a 4 x 2 picture has 8 luma bytes, 2 bytes per chroma plane and 4 bytes of pairs after the
  // luma.
  const SIZE_T nPlaneBytes = nLumaBytes / 4;
  const UCHAR* pPairs = pSource + nLumaBytes;

  // The output is luma, Cr, Cb in that order, so a short buffer cuts the last planes first.
  SIZE_T nRoom = nDestinationSize;
  // With that picture and a 9-byte buffer: luma 8, Cr 1, Cb 0, so only the one Cr byte comes from
  // the loop below.
  SIZE_T nLuma = Smaller(nLumaBytes, nRoom);
  nRoom -= nLuma;
  SIZE_T nCr = Smaller(nPlaneBytes, nRoom);
  nRoom -= nCr;
  SIZE_T nCb = Smaller(nPlaneBytes, nRoom);

  std::memcpy(pDestination, pSource, nLuma);
  // nCb pairs feed both planes; a Cr plane cut short by the buffer has no Cb plane after it.
  if (nCb > 0) SplitChromaPairs(pPairs, pDestination + nLumaBytes + nPlaneBytes, pDestination + nLumaBytes, nCb);
  // Cr bytes past the split part come from each pair's second byte.
  for (SIZE_T i = nCb; i < nCr; ++i) pDestination[nLumaBytes + i] = pPairs[2 * i + 1];
  return static_cast<ULONG>(nLuma + nCr + nCb);
}

ULONG ConvertChip420ToYv12(const UCHAR* pSource, ULONG nWidth, ULONG nHeight, PUCHAR pDestination,
                           ULONG nDestinationSize) {
  // A function-local static, so the splitter is chosen on the first call only and reused
  // afterwards.
  static const SPLIT_CHROMA_ROUTINE SplitChromaPairs = ChooseSplitChromaRoutine();
  return ConvertChip420ToYv12With(SplitChromaPairs, pSource, nWidth, nHeight, pDestination, nDestinationSize);
}

ULONG ConvertChip420ToYv12Plain(const UCHAR* pSource, ULONG nWidth, ULONG nHeight, PUCHAR pDestination,
                                ULONG nDestinationSize) {
  if (pSource == nullptr || pDestination == nullptr) return 0;
  const SIZE_T nLumaBytes = static_cast<SIZE_T>(nWidth) * nHeight;
  const SIZE_T nPlaneBytes = nLumaBytes / 4;
  const UCHAR* pPairs = pSource + nLumaBytes;
  ULONG nWritten = 0;
  for (SIZE_T i = 0; i < nLumaBytes && nWritten < nDestinationSize; ++i) pDestination[nWritten++] = pSource[i];
  for (SIZE_T i = 0; i < nPlaneBytes && nWritten < nDestinationSize; ++i) pDestination[nWritten++] = pPairs[2 * i + 1];
  for (SIZE_T i = 0; i < nPlaneBytes && nWritten < nDestinationSize; ++i) pDestination[nWritten++] = pPairs[2 * i];
  return nWritten;
}
