/*
 * Fills a buffer with the no-signal screen for the pin's bit count. A bit count of 16 gives one
 * packed 4:2:2 plane, and 12 gives a luma plane followed by two quarter-size chroma planes;
 * anything else is zeroed up to the frame size. Each plane is first cleared to its fill colour,
 * then gets the card in its centre when the picture is at least 320 x 240. PlaneAt clips each
 * plane to the rows that lie wholly inside the buffer, and every row copy stops at that count.
 */
#include "driver/pipeline/virtual/no_signal_screen.h"

#include <algorithm>
#include <cstring>

#include "driver/pipeline/virtual/no_signal_picture.h"
#include "driver/primitives/plane_fill.h"

namespace {

constexpr UCHAR kPackedFill[4] = {0x80, 0x00, 0x80, 0x00};  // 16-bit words 0x0080
constexpr UCHAR kPackedFillC[4] = {0x3B, 0x83, 0x3B, 0x7D};

// A plane of the buffer: where it starts and how many of its rows fit.
struct Plane {
  PUCHAR Start;
  ULONG RowBytes;
  ULONG Rows;  // rows that lie wholly inside the buffer
};

// Example: a 1000-byte buffer with 640-byte rows holds 1 row. An offset at or past the buffer end,
// or zero-byte rows, gives no rows.
Plane PlaneAt(PUCHAR buffer, ULONG bufferSize, ULONGLONG offset, ULONG rowBytes, ULONG rows) {
  if (rowBytes == 0 || offset >= bufferSize) return {buffer, rowBytes, 0};
  const ULONGLONG fitting = (bufferSize - offset) / rowBytes;
  return {buffer + offset, rowBytes, static_cast<ULONG>(std::min<ULONGLONG>(rows, fitting))};
}

ULONG BytesOf(const Plane& plane) { return plane.RowBytes * plane.Rows; }

// Copies Rows rows of Bytes bytes from Source (stride SourceStep) to the plane at (Row, Column).
void CopyRows(const Plane& plane, ULONG row, ULONG column, const UCHAR* source, ULONG sourceStep, ULONG rows,
              ULONG bytes) {
  for (ULONG r = 0; r < rows && row + r < plane.Rows; ++r) {
    std::memcpy(plane.Start + static_cast<ULONGLONG>(row + r) * plane.RowBytes + column, source + r * sourceStep,
                bytes);
  }
}

ULONG FillPacked(ULONG width, ULONG height, BOOLEAN variantC, PUCHAR buffer, ULONG bufferSize) {
  const Plane plane = PlaneAt(buffer, bufferSize, 0, width * 2, height);
  if (plane.Rows == 0) return 0;
  PixelSet32(variantC ? kPackedFillC : kPackedFill, plane.Start, static_cast<LONG>(plane.RowBytes),
             {static_cast<LONG>(width / 2), static_cast<LONG>(plane.Rows)});
  if (width >= kNoSignalWidth && height >= kNoSignalHeight) {
    const NoSignalPicture& picture = TW5864_NoSignalPicture();
    // The column is a byte offset in rows of 2 bytes a pixel, so width - 320 bytes centres the
    // card. At 640 wide it starts 320 bytes, or 160 pixels, in.
    CopyRows(plane, height / 2 - kNoSignalHeight / 2, width - kNoSignalWidth, &picture.Packed[0][0],
             kNoSignalRowBytes, kNoSignalHeight, kNoSignalRowBytes);
  }
  return BytesOf(plane);
}

void FillPlane(const Plane& plane, ULONG columns, UCHAR value) {
  if (plane.Rows != 0 && columns != 0) {
    PlaneSet8(value, plane.Start, static_cast<LONG>(plane.RowBytes),
              {static_cast<LONG>(columns), static_cast<LONG>(plane.Rows)});
  }
}

// One chroma table into the centre of a chroma plane.
void CopyChromaTable(const Plane& plane, ULONG width, ULONG height, const UCHAR (*table)[kNoSignalRowBytes]) {
  // The chroma plane is width/2 by height/2, so these values centre the 160 x 120 table in it.
  const ULONG top = height / 2 / 2 - kNoSignalChromaRows / 2;
  const ULONG left = width / 2 / 2 - kNoSignalChromaSamples / 2;
  UCHAR row[kNoSignalChromaSamples];
  for (ULONG r = 0; r < kNoSignalChromaRows && top + r < plane.Rows; ++r) {
    for (ULONG s = 0; s < kNoSignalChromaSamples; ++s) row[s] = NoSignalChromaSample(table[r], s);
    std::memcpy(plane.Start + static_cast<ULONGLONG>(top + r) * plane.RowBytes + left, row, sizeof row);
  }
}

ULONG FillPlanar(ULONG width, ULONG height, BOOLEAN variantC, PUCHAR buffer, ULONG bufferSize) {
  const ULONG chromaWidth = width / 2;
  const ULONG chromaHeight = height / 2;
  const ULONGLONG lumaBytes = static_cast<ULONGLONG>(width) * height;
  const ULONGLONG chromaBytes = static_cast<ULONGLONG>(chromaWidth) * chromaHeight;
  const Plane luma = PlaneAt(buffer, bufferSize, 0, width, height);
  // In YV12 order, the first chroma plane takes ChromaV and starts after width x height luma
  // bytes. At 640 x 480 that is 307200 bytes, with 76800 bytes for each chroma plane.
  const Plane first = PlaneAt(buffer, bufferSize, lumaBytes, chromaWidth, chromaHeight);
  const Plane second = PlaneAt(buffer, bufferSize, lumaBytes + chromaBytes, chromaWidth, chromaHeight);
  FillPlane(luma, width, variantC ? 0x3B : 0x00);
  FillPlane(first, chromaWidth, variantC ? 0x7D : 0x80);
  FillPlane(second, chromaWidth, variantC ? 0x83 : 0x80);
  if (width >= kNoSignalWidth && height >= kNoSignalHeight) {
    const NoSignalPicture& picture = TW5864_NoSignalPicture();
    const ULONG top = height / 2 - kNoSignalHeight / 2;
    const ULONG left = width / 2 - kNoSignalWidth / 2;
    UCHAR row[kNoSignalWidth];
    for (ULONG r = 0; r < kNoSignalHeight && top + r < luma.Rows; ++r) {
      // The luma is the even bytes of the packed card.
      for (ULONG x = 0; x < kNoSignalWidth; ++x) row[x] = picture.Packed[r][x * 2];
      std::memcpy(luma.Start + static_cast<ULONGLONG>(top + r) * luma.RowBytes + left, row, sizeof row);
    }
    CopyChromaTable(first, width, height, picture.ChromaV);
    CopyChromaTable(second, width, height, picture.ChromaU);
  }
  // The second chroma plane counts only when the first fits whole. At 640 x 480 with room for all
  // three planes this returns 460800.
  if (first.Rows < chromaHeight) return BytesOf(luma) + BytesOf(first);
  return BytesOf(luma) + BytesOf(first) + BytesOf(second);
}

ULONG FillZero(ULONG frameSize, PUCHAR buffer, ULONG bufferSize) {
  const ULONG bytes = std::min(frameSize, bufferSize);
  std::memset(buffer, 0, bytes);
  return bytes;
}

}  // namespace

ULONG TW5864_FillNoSignalScreen(const VideoPinContext* Pin, BOOLEAN VariantC, PUCHAR Buffer, ULONG BufferSize) {
  if (Buffer == nullptr || Pin->Width <= 0 || Pin->Height == 0) return 0;
  const ULONG width = static_cast<ULONG>(Pin->Width);
  // A negative height, which marks a top-down picture, is used by its size.
  const ULONG height = static_cast<ULONG>(Pin->Height < 0 ? -Pin->Height : Pin->Height);
  switch (Pin->BitCount) {
    case 16: return FillPacked(width, height, VariantC, Buffer, BufferSize);
    case 12: return FillPlanar(width, height, VariantC, Buffer, BufferSize);
    default: return FillZero(Pin->FrameSize, Buffer, BufferSize);
  }
}
