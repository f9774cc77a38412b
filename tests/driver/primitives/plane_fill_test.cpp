/*
 * Tests PlaneSet8, which fills a width-by-height block of bytes with one value, and PixelSet32,
 * which repeats a 4-byte pixel across the block, both writing rows a given step apart. Canvas
 * places the block at an odd offset inside a larger buffer pre-filled with a marker, so each test
 * can check that only the block changed. Bad arguments must return negative statuses before
 * anything is written.
 */
#include "driver/primitives/plane_fill.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr UCHAR kUntouched = 0xEE;

// A block inside a larger buffer, starting at an odd offset, rows nStep apart.
struct Canvas {
  LONG nStep;
  LONG nOffset;
  std::vector<UCHAR> bytes;
  Canvas(LONG step, LONG rows, LONG offset)
      : nStep(step), nOffset(offset), bytes(offset + step * rows + 16, kUntouched) {}
  PUCHAR Origin() { return bytes.data() + nOffset; }
  // Row and column are relative to the block's origin, with rows nStep bytes apart.
  UCHAR At(LONG row, LONG column) const { return bytes[nOffset + row * nStep + column]; }
};

TEST(PlaneFillTest, PlaneSet8FillsTheBlockAndNothingElse) {
  Canvas canvas(40, 5, 3);
  // 37 of each 40-byte row and 4 of 5 rows: the 3 padding bytes per row and the fifth row must
  // keep the marker.
  ASSERT_EQ(PlaneSet8(0x42, canvas.Origin(), 40, IMAGE_SIZE{37, 4}), 0);
  for (LONG row = 0; row < 5; ++row) {
    for (LONG column = 0; column < 40; ++column) {
      EXPECT_EQ(canvas.At(row, column), row < 4 && column < 37 ? 0x42 : kUntouched) << row << "," << column;
    }
  }
  // The byte just before the origin (offset 3) is untouched too.
  EXPECT_EQ(canvas.bytes[2], kUntouched);
}

TEST(PlaneFillTest, PixelSet32RepeatsTheFourBytesInOrder) {
  const UCHAR kPixel[4] = {0x10, 0x80, 0xEB, 0x7F};
  Canvas canvas(64, 3, 5);
  // 13 pixels: three 16-byte chunks and a remainder, from an unaligned start.
  ASSERT_EQ(PixelSet32(kPixel, canvas.Origin(), 64, IMAGE_SIZE{13, 2}), 0);
  for (LONG row = 0; row < 3; ++row) {
    for (LONG column = 0; column < 64; ++column) {
      // 13 pixels are 52 bytes; byte column takes kPixel[column % 4].
      UCHAR expected = row < 2 && column < 52 ? kPixel[column % 4] : kUntouched;
      EXPECT_EQ(canvas.At(row, column), expected) << row << "," << column;
    }
  }
}

TEST(PlaneFillTest, BadArgumentsAreRefusedBeforeAnyWrite) {
  const UCHAR kPixel[4] = {1, 2, 3, 4};
  std::vector<UCHAR> bytes(64, kUntouched);
  const struct {
    const char* name;
    PRIMITIVE_STATUS status;
    PRIMITIVE_STATUS expected;
  } kCases[] = {
      {"PlaneSet8 null destination", PlaneSet8(1, nullptr, 8, IMAGE_SIZE{4, 4}), -8},
      {"PlaneSet8 height 0", PlaneSet8(1, bytes.data(), 8, IMAGE_SIZE{4, 0}), -6},
      {"PlaneSet8 negative width", PlaneSet8(1, bytes.data(), 8, IMAGE_SIZE{-4, 4}), -6},
      {"PixelSet32 null value", PixelSet32(nullptr, bytes.data(), 16, IMAGE_SIZE{4, 4}), -8},
      {"PixelSet32 null destination", PixelSet32(kPixel, nullptr, 16, IMAGE_SIZE{4, 4}), -8},
      {"PixelSet32 width 0", PixelSet32(kPixel, bytes.data(), 16, IMAGE_SIZE{0, 4}), -6},
      {"PixelSet32 height 0", PixelSet32(kPixel, bytes.data(), 16, IMAGE_SIZE{4, 0}), -6},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.status, c.expected) << c.name;
  // None of the refused calls wrote to the buffer.
  EXPECT_EQ(bytes, std::vector<UCHAR>(64, kUntouched));
}

}  // namespace
