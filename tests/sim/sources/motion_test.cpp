/*
 * Tests the moving box in the test pattern. MotionRegion gives the box for an input, frame,
 * standard and size, MotionArea gives the area it must stay in, and MotionTouchesCell and
 * MotionCellMask4x4 give the grid cells it touches. The tests check these against each other and
 * against what actually changes between rendered frames, and check that bad arguments give an
 * empty region, a false cell or a zero mask.
 */
#include "sim/tw5864/sources/motion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sim/tw5864/sources/burned_code.h"
#include "sim/tw5864/sources/pattern.h"
#include "tests/sim/sources/test_support.h"

namespace sim::tw5864 {
namespace {

// True when inner lies wholly within outer, with shared edges allowed.
bool Inside(const PixelRect& inner, const PixelRect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// Over more than a whole period of both axes, including every turn, the box never pauses and
// never leaves its area.
TEST(Motion, BoxMovesEveryFrameInsideItsArea) {
  // Uses each standard's active size and 1300 frames for each input. Between consecutive frames
  // the box must move by at most 4 pixels across and 2 down or up.
  for (const LineStandard standard : {LineStandard::k525, LineStandard::k625}) {
    const int width = ActiveWidth(standard), height = ActiveHeight(standard);
    const PixelRect area = MotionArea(standard, width, height);
    for (int input : {0, 1, 7, 15}) {
      PixelRect previous = MotionRegion(input, 0, standard, width, height);
      for (std::uint32_t frame = 1; frame < 1300; ++frame) {
        const PixelRect box = MotionRegion(input, frame, standard, width, height);
        ASSERT_FALSE(box.Empty());
        ASSERT_TRUE(Inside(box, area)) << "input " << input << " frame " << frame;
        ASSERT_NE(box, previous) << "input " << input << " frame " << frame;
        ASSERT_LE(std::abs(box.x - previous.x), 4);
        ASSERT_LE(std::abs(box.y - previous.y), 2);
        previous = box;
      }
    }
  }
}

// Halving both dimensions halves position and width to within one pixel. At 704x240 only the
// height is halved, so x must match exactly while y halves.
TEST(Motion, RegionScalesWithThePicture) {
  for (std::uint32_t frame : {0u, 100u, 5000u}) {
    const PixelRect full = MotionRegion(3, frame, LineStandard::k525, 704, 480);
    const PixelRect half = MotionRegion(3, frame, LineStandard::k525, 352, 240);
    const PixelRect field = MotionRegion(3, frame, LineStandard::k525, 704, 240);
    EXPECT_NEAR(half.x, full.x / 2, 1);
    EXPECT_NEAR(half.y, full.y / 2, 1);
    EXPECT_NEAR(half.width, full.width / 2, 1);
    EXPECT_EQ(field.x, full.x);
    EXPECT_NEAR(field.y, full.y / 2, 1);
  }
}

// The motion cells must cover every cell in which the rendered picture actually changed, also
// in the frames where the box leaves a cell (which only the previous position touches).
TEST(Motion, CellsCoverEverythingThatChanged) {
  // A 16x12 grid over 704x480: a changed pixel at (x, y) falls in column x*16/704 and row
  // y*12/480, so (400, 300) is column 9, row 7. Rows from the top of the code band down are not
  // scanned.
  const int width = 704, height = 480, columns = 16, rows = 12;
  const int codeTop = BurnedCodeBand(width, height).y;  // the code changes every frame anyway
  for (int input : {0, 9}) {
    auto before = RenderTestPattern({input, width, height, LineStandard::k525}, 0);
    // Each of the 320 frames is compared with the frame before it, so every pair of consecutive
    // frames from 0 to 320 is checked.
    for (std::uint32_t frame = 1; frame <= 320; ++frame) {
      const auto after = RenderTestPattern({input, width, height, LineStandard::k525}, frame);
      std::vector<bool> changed(columns * rows, false);
      for (int y = 0; y < codeTop; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::size_t at = static_cast<std::size_t>(y) * width + x;
          if (before[at] != after[at])
            changed[(y * rows / height) * columns + x * columns / width] = true;
        }
      }
      int changedCells = 0;
      for (int cell = 0; cell < columns * rows; ++cell) {
        if (!changed[cell]) continue;
        ++changedCells;
        ASSERT_TRUE(MotionTouchesCell(input, frame, LineStandard::k525, cell % columns,
                                      cell / columns, columns, rows))
            << "input " << input << " frame " << frame << " cell " << cell;
      }
      // Every frame must change something above the code band and must give a nonzero 4x4 mask.
      ASSERT_GT(changedCells, 0) << "frame " << frame;
      ASSERT_NE(MotionCellMask4x4(input, frame, LineStandard::k525), 0);
      before = after;
    }
  }
}

// At frames 3 and 400 of input 2 on 625 lines, each bit of the 4x4 mask, numbered row by row, must
// agree with MotionTouchesCell on a 4x4 grid. On the 16x12 grid the box must touch at least one of
// the 192 cells and fewer than 48 of them.
TEST(Motion, FinerGridAgreesWithTheMaskAndRejectsBadCells) {
  for (std::uint32_t frame : {3u, 400u}) {
    const std::uint16_t mask = MotionCellMask4x4(2, frame, LineStandard::k625);
    for (int cell = 0; cell < 16; ++cell) {
      EXPECT_EQ(MotionTouchesCell(2, frame, LineStandard::k625, cell % 4, cell / 4, 4, 4),
                ((mask >> cell) & 1) != 0);
    }
    int touched = 0;
    for (int row = 0; row < 12; ++row) {
      for (int column = 0; column < 16; ++column) {
        touched += MotionTouchesCell(2, frame, LineStandard::k625, column, row, 16, 12);
      }
    }
    EXPECT_GT(touched, 0);
    EXPECT_LT(touched, 16 * 12 / 4);
  }
  // Input 16, column 4 of a four-column grid, a grid of zero columns, input -1 and a zero width
  // each give nothing.
  EXPECT_FALSE(MotionTouchesCell(16, 1, LineStandard::k525, 0, 0, 4, 4));
  EXPECT_FALSE(MotionTouchesCell(0, 1, LineStandard::k525, 4, 0, 4, 4));
  EXPECT_FALSE(MotionTouchesCell(0, 1, LineStandard::k525, 0, 0, 0, 4));
  EXPECT_EQ(MotionCellMask4x4(-1, 1, LineStandard::k525), 0);
  EXPECT_TRUE(MotionRegion(16, 1, LineStandard::k525, 704, 480).Empty());
  EXPECT_TRUE(MotionRegion(0, 1, LineStandard::k525, 0, 480).Empty());
}

}  // namespace
}  // namespace sim::tw5864
