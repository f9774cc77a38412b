/*
 * Computes each input's moving box on the standard's active raster and scales it to picture pixels
 * or grid cells. MakeAxis derives the travel and the start offset between inputs. PositionOnAxis
 * turns a frame number into a triangle-wave position, and RasterBox pairs the two axes. Nothing is
 * stored: each call recomputes the box from input, frame and standard alone.
 */
#include "sim/tw5864/sources/motion.h"

namespace sim::tw5864 {
namespace {

struct Axis {
  int boxSize;    // on the active raster
  int speed;      // raster pixels per frame
  int range;      // travel, a multiple of speed so the box never pauses at a turn
  int phaseStep;  // start offset between consecutive inputs, a multiple of speed
};

constexpr int kBoxWidth = 96;
constexpr int kHorizontalSpeed = 4;
constexpr int kVerticalSpeed = 2;

// Bottom of the box's vertical travel: 336 rows on the 480-line raster, 403 on the 576-line one.
int MotionZoneBottom(LineStandard standard) { return ActiveHeight(standard) * 70 / 100; }

Axis MakeAxis(int boxSize, int extent, int speed) {
  // Travel is rounded down to whole speed steps, and the offset spreads the sixteen inputs over
  // one back-and-forth period; horizontally (720 - 96) / 4 * 4 = 624, and 2 * 624 / 16 = 78 rounds
  // down to 76.
  const int range = (extent - boxSize) / speed * speed;
  const int phaseStep = 2 * range / kSourceInputCount / speed * speed;
  return {boxSize, speed, range, phaseStep};
}

Axis HorizontalAxis(LineStandard standard) {
  return MakeAxis(kBoxWidth, ActiveWidth(standard), kHorizontalSpeed);
}

Axis VerticalAxis(LineStandard standard) {
  return MakeAxis(ActiveHeight(standard) / 6, MotionZoneBottom(standard), kVerticalSpeed);
}

// Triangle wave: 0 .. range and back, one speed step per frame.
int PositionOnAxis(const Axis& axis, std::uint32_t frame, int phaseIndex) {
  // The values are 64-bit because frame times speed can exceed 32 bits. With range 624, speed 4,
  // frame 200 and phase 0, 800 % 1248 = 800 is past 624, so the box is heading back at 1248 - 800
  // = 448.
  const std::uint64_t period = 2 * static_cast<std::uint64_t>(axis.range);
  const std::uint64_t travelled = static_cast<std::uint64_t>(frame) * axis.speed +
                                  static_cast<std::uint64_t>(phaseIndex) * axis.phaseStep;
  const auto along = static_cast<int>(travelled % period);
  return along <= axis.range ? along : static_cast<int>(period) - along;
}

// The box on the active raster. The vertical phase walks the inputs in a different order
// than the horizontal one so that the boxes of neighbouring inputs do not travel together.
PixelRect RasterBox(int input, std::uint32_t frame, LineStandard standard) {
  const Axis horizontal = HorizontalAxis(standard);
  const Axis vertical = VerticalAxis(standard);
  // 7 shares no factor with 16, so this maps the sixteen inputs to sixteen distinct phase indices:
  // 1 to 7, 2 to 14, 3 to 5.
  const int verticalPhaseIndex = (input * 7) % kSourceInputCount;
  return {PositionOnAxis(horizontal, frame, input),
          PositionOnAxis(vertical, frame, verticalPhaseIndex), horizontal.boxSize,
          vertical.boxSize};
}

PixelRect RasterToPicture(const PixelRect& raster, LineStandard standard, int width, int height) {
  const int rasterWidth = ActiveWidth(standard);
  const int rasterHeight = ActiveHeight(standard);
  // Each edge is scaled on its own and the size is taken as their difference, so neighbouring
  // rectangles meet without gaps. For example, x 448 with width 96 on a 704-wide picture gives 438
  // .. 531, width 93.
  const int x0 = raster.x * width / rasterWidth;
  const int x1 = (raster.x + raster.width) * width / rasterWidth;
  const int y0 = raster.y * height / rasterHeight;
  const int y1 = (raster.y + raster.height) * height / rasterHeight;
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

PixelRect MotionRegion(int input, std::uint32_t frame, LineStandard standard, int width,
                       int height) {
  if (!IsSourceInput(input) || width <= 0 || height <= 0) return {};
  return RasterToPicture(RasterBox(input, frame, standard), standard, width, height);
}

PixelRect MotionArea(LineStandard standard, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const Axis horizontal = HorizontalAxis(standard);
  const Axis vertical = VerticalAxis(standard);
  const PixelRect raster{0, 0, horizontal.range + horizontal.boxSize,
                         vertical.range + vertical.boxSize};
  return RasterToPicture(raster, standard, width, height);
}

bool MotionTouchesCell(int input, std::uint32_t frame, LineStandard standard, int column, int row,
                       int columns, int rows) {
  if (!IsSourceInput(input) || columns <= 0 || rows <= 0) return false;
  if (column < 0 || column >= columns || row < 0 || row >= rows) return false;
  const int rasterWidth = ActiveWidth(standard);
  const int rasterHeight = ActiveHeight(standard);
  const int x0 = column * rasterWidth / columns;
  const int x1 = (column + 1) * rasterWidth / columns;
  const int y0 = row * rasterHeight / rows;
  const int y1 = (row + 1) * rasterHeight / rows;
  const PixelRect cell{x0, y0, x1 - x0, y1 - y0};
  // The previous position counts too, because the pixels the box has just left also change; at
  // frame 0 the previous frame wraps to the largest 32-bit value.
  return cell.Intersects(RasterBox(input, frame, standard)) ||
         cell.Intersects(RasterBox(input, frame - 1u, standard));
}

std::uint16_t MotionCellMask4x4(int input, std::uint32_t frame, LineStandard standard) {
  std::uint16_t mask = 0;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      if (MotionTouchesCell(input, frame, standard, column, row, 4, 4)) {
        mask = static_cast<std::uint16_t>(mask | (1u << (4 * row + column)));
      }
    }
  }
  return mask;
}

}  // namespace sim::tw5864
