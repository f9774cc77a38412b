#pragma once

// The moving part of the test pattern. One box per input travels back and forth (a triangle
// wave in each direction) inside the upper 70 % of the picture, a few pixels per frame. Its
// path is defined on the standard's active raster (720 x 480 or 720 x 576) and scaled to the
// picture size, so every size shows the same motion.
//
// Motion status for the model: the picture is split into a grid of cells over the active
// raster; a cell "has motion" in frame n when the box covers any part of it in frame n or in
// frame n - 1, i.e. where the picture may differ from the previous one. The box always moves,
// so every frame reports motion somewhere.

#include <cstdint>

#include "sim/tw5864/sources/picture.h"
#include "sim/tw5864/sources/source_limits.h"

namespace sim::tw5864 {

// Where the box is in `frame`, in pixels of a width x height picture. Empty for an input
// outside 0 .. kSourceInputCount - 1 or a non-positive size.
PixelRect MotionRegion(int input, std::uint32_t frame, LineStandard standard, int width,
                       int height);

// Everything the box of any input can ever cover, in pixels of a width x height picture.
PixelRect MotionArea(LineStandard standard, int width, int height);

// Whether cell (column, row) of a columns x rows grid shows motion in `frame` (see above).
// False for an invalid input, grid or cell.
bool MotionTouchesCell(int input, std::uint32_t frame, LineStandard standard, int column, int row,
                       int columns, int rows);

// The same on a 4 x 4 grid as a mask: bit (4 * row + column).
std::uint16_t MotionCellMask4x4(int input, std::uint32_t frame, LineStandard standard);

}  // namespace sim::tw5864
