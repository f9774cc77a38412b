/*
 * Checks ResizePlane8 on 8-bit planes, mostly through RowResize, which wraps a one-row source and
 * destination and prefills the destination with kUntouched so any sample the call did not write
 * can still be seen. The cases cover whole-sample picks on one-row inputs, the status for each
 * rejected argument and which check wins when two fail, a failed pool allocation, and linear
 * interpolation on a plane of several rows. Every failing call must leave the destination fully
 * untouched.
 */
#include "driver/primitives/resize_plane8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/kernel/pool.h"
#include "tests/driver/primitives/primitives_fixture.h"

namespace {

using primitives_test::PrimitivesTest;
using Samples = std::vector<UCHAR>;
// No source sample in these tests holds this value, so a destination sample still equal to it
// after a call was not written.
constexpr UCHAR kUntouched = 0xEE;

// Resizes a one-row source into a one-row destination of nDestination samples.
struct RowResize {
  Samples source;
  // Source rectangle as {x, y, width, height}, the order the 4 x 3 test below also uses.
  IMAGE_RECT rect;
  // Used both as the destination's width and as its stride, with a height of 1.
  LONG nDestination;
  double dXFactor;
  double dYFactor = 1.0;
  LONG nInterpolation = RESIZE_LINEAR;

  // Passes the source length as both width and stride, so each plane is one packed row; pOut is
  // refilled before the call and its contents are what the tests inspect.
  PRIMITIVE_STATUS Run(Samples* pOut) const {
    // At least one sample, so that a zero-width destination still has a buffer.
    pOut->assign(nDestination > 0 ? nDestination : 1, kUntouched);
    LONG nWidth = static_cast<LONG>(source.size());
    return ResizePlane8(source.data(), IMAGE_SIZE{nWidth, 1}, nWidth, rect, pOut->data(), nDestination,
                        IMAGE_SIZE{nDestination, 1}, dXFactor, dYFactor, nInterpolation);
  }
};

// With only one row even the linear mode is expected to pick whole samples: every expected row
// matches destination sample i reading source sample floor((i + 0.5) / factor) from the
// rectangle's start, so two thirds on six samples gives 0.75, 2.25, 3.75 and 5.25, that is samples
// 0, 2, 3 and 5. Writing stops at the scaled rectangle width (4 x 1 = 4 of 6) or at the row's end
// (x = 2 leaves 2 of 4), whichever comes first.
TEST_F(PrimitivesTest, OneRowSourcesAreResizedByNearestNeighbour) {
  const struct {
    const char* name;
    RowResize resize;
    Samples expected;
  } kCases[] = {
      {"doubling with the linear code", {{10, 20, 30, 40}, {0, 0, 4, 1}, 8, 2.0}, {10, 10, 20, 20, 30, 30, 40, 40}},
      {"halving picks the second of each pair",
       {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 0, 10, 1}, 5, 0.5},
       {2, 4, 6, 8, 10}},
      {"two thirds", {{0, 10, 20, 30, 40, 50}, {0, 0, 6, 1}, 4, 4.0 / 6.0}, {0, 20, 30, 50}},
      {"rectangle inside the row", {{9, 9, 1, 2, 3, 9}, {2, 0, 3, 1}, 3, 1.0}, {1, 2, 3}},
      {"rectangle clipped at the row's end", {{1, 2, 3, 4}, {2, 0, 10, 1}, 4, 1.0}, {3, 4, kUntouched, kUntouched}},
      {"only the scaled extent is written", {{1, 2, 3, 4}, {0, 0, 4, 1}, 6, 1.0}, {1, 2, 3, 4, kUntouched, kUntouched}},
      // Half a sample still gives one; it comes from inside the one-sample rectangle.
      {"one sample from a half", {{77}, {0, 0, 1, 1}, 3, 0.5}, {77, kUntouched, kUntouched}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Samples out;
    EXPECT_EQ(c.resize.Run(&out), 0) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// Each case fails one check, and the last cases fail two to show which runs first: a rectangle
// starting at the source width returns 29 even with a zero x factor, so rectangle bounds come
// before the factors. A factor of 0.1 on four samples scales to 0.4 of a sample, below the half
// that still rounds to one, and gives -201. Supersampling is rejected only when enlarging.
TEST_F(PrimitivesTest, ResizeChecksComeInOrderAndLeaveTheDestinationAlone) {
  const Samples kRow = {1, 2, 3, 4};
  const struct {
    const char* name;
    RowResize resize;
    PRIMITIVE_STATUS expected;
  } kCases[] = {
      {"rectangle x negative", {kRow, {-1, 0, 2, 1}, 4, 1.0}, -6},
      {"rectangle y negative", {kRow, {0, -1, 2, 1}, 4, 1.0}, -6},
      {"rectangle width 0", {kRow, {0, 0, 0, 1}, 4, 1.0}, -6},
      {"rectangle height 0", {kRow, {0, 0, 2, 0}, 4, 1.0}, -6},
      {"rectangle starts at the source width", {kRow, {4, 0, 2, 1}, 4, 1.0}, 29},
      {"rectangle starts below the source", {kRow, {0, 1, 2, 1}, 4, 1.0}, 29},
      {"destination width 0", {kRow, {0, 0, 4, 1}, 0, 1.0}, -6},
      {"x factor 0", {kRow, {0, 0, 4, 1}, 4, 0.0}, -23},
      {"y factor negative", {kRow, {0, 0, 4, 1}, 4, 1.0, -1.0}, -23},
      {"x factor not a number", {kRow, {0, 0, 4, 1}, 4, std::nan("")}, -23},
      {"interpolation 3", {kRow, {0, 0, 4, 1}, 4, 1.0, 1.0, 3}, -22},
      {"supersampling when enlarging", {kRow, {0, 0, 4, 1}, 4, 2.0, 1.0, RESIZE_SUPERSAMPLE}, -22},
      {"a rectangle check before the factor", {kRow, {4, 0, 2, 1}, 4, 0.0}, 29},
      {"below half a sample", {kRow, {0, 0, 4, 1}, 4, 0.1}, -201},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Samples out;
    EXPECT_EQ(c.resize.Run(&out), c.expected) << c.name;
    // Whatever the status, the destination must still hold only the fill value.
    EXPECT_EQ(out, Samples(out.size(), kUntouched)) << c.name;
  }

  // Direct calls cover checks RowResize cannot reach: a null source or destination returns -8 and
  // a zero-width source size returns -6.
  Samples out(4, kUntouched);
  EXPECT_EQ(ResizePlane8(nullptr, IMAGE_SIZE{4, 1}, 4, IMAGE_RECT{0, 0, 4, 1}, out.data(), 4, IMAGE_SIZE{4, 1}, 1.0,
                         1.0, RESIZE_LINEAR),
            -8);
  EXPECT_EQ(ResizePlane8(kRow.data(), IMAGE_SIZE{4, 1}, 4, IMAGE_RECT{0, 0, 4, 1}, nullptr, 4, IMAGE_SIZE{4, 1}, 1.0,
                         1.0, RESIZE_LINEAR),
            -8);
  EXPECT_EQ(ResizePlane8(kRow.data(), IMAGE_SIZE{0, 1}, 4, IMAGE_RECT{0, 0, 4, 1}, out.data(), 4, IMAGE_SIZE{4, 1}, 1.0,
                         1.0, RESIZE_LINEAR),
            -6);
  // Halving four samples to two with supersampling succeeds; Run refills out to two samples first.
  RowResize supersampling{kRow, {0, 0, 4, 1}, 2, 0.5, 1.0, RESIZE_SUPERSAMPLE};
  EXPECT_EQ(supersampling.Run(&out), 0);
}

// The first pool allocation is set to fail, so the call must return -9 without writing any of the
// eight samples Run prefilled.
TEST_F(PrimitivesTest, ResizeThatCannotAllocateItsTableWritesNothing) {
  RowResize resize{{10, 20, 30, 40}, {0, 0, 4, 1}, 8, 2.0};
  ksim::pool::FailNth(1);
  Samples out;
  EXPECT_EQ(resize.Run(&out), -9);
  EXPECT_EQ(out, Samples(8, kUntouched));
}

// Each rectangle row is 0, 100; scaling by 2 puts destination columns at source positions -0.25,
// 0.25, 0.75 and 1.25, which with the ends held at the edge samples give 0, 25, 75, 100, and all
// four rows match because the rectangle's two rows are equal. The destination is 5 wide, so each
// row's fifth sample lies past the scaled width and stays untouched.
TEST_F(PrimitivesTest, PlanesOfTwoRowsOrMoreAreInterpolatedWithinTheRectangle) {
  // Rows of a 4 x 3 image; the rectangle is its right 2 x 2 corner (columns 2-3, rows 1-2).
  const Samples kImage = {0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 100};
  Samples out(5 * 4, kUntouched);
  ASSERT_EQ(ResizePlane8(kImage.data(), IMAGE_SIZE{4, 3}, 4, IMAGE_RECT{2, 1, 2, 2}, out.data(), 5, IMAGE_SIZE{5, 4},
                         2.0, 2.0, RESIZE_LINEAR),
            0);
  const Samples kRamp = {0, 25, 75, 100, kUntouched};
  for (int row = 0; row < 4; ++row) EXPECT_EQ(Samples(out.begin() + row * 5, out.begin() + row * 5 + 5), kRamp) << row;
}

}  // namespace
