// The contact sheet: one tile per input with its last preview picture and the last picture of
// its main H.264 stream side by side, labelled with the input, the formats and the signal, so a
// person sees the whole machine at a glance.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/capture/h264_last_picture.h"

namespace capture {

struct SheetTile {
  std::string title;   // first label line: input and formats
  std::string detail;  // second label line: the signal
  I420Picture preview;  // empty: a placeholder is drawn
  I420Picture main;
};

// Geometry, in pixels.
struct SheetLayout {
  static constexpr int kColumns = 2;
  static constexpr int kCellWidth = 352;
  static constexpr int kCellHeight = 240;
  static constexpr int kMargin = 16;     // around and between tiles
  static constexpr int kInnerGap = 8;    // between the two pictures of a tile
  static constexpr int kLabelHeight = 40;
  static constexpr int kTileWidth = 2 * kCellWidth + kInnerGap;
  static constexpr int kTileHeight = kLabelHeight + kCellHeight;
  static constexpr unsigned char kBackground = 32;  // grey level of the sheet behind the tiles

  static int Rows(int tiles) { return (tiles + kColumns - 1) / kColumns; }
  static int Width(int tiles) { return std::min(tiles, kColumns) * (kTileWidth + kMargin) + kMargin; }
  static int Height(int tiles) { return Rows(tiles) * (kTileHeight + kMargin) + kMargin; }
  // Top-left corner of tile i's pictures (below its label).
  static int PictureX(int i) { return kMargin + (i % kColumns) * (kTileWidth + kMargin); }
  static int PictureY(int i) { return kMargin + (i / kColumns) * (kTileHeight + kMargin) + kLabelHeight; }
};

// Writes the sheet as an RGB PNG; an empty result means success, else the reason.
std::string WriteContactSheet(const std::filesystem::path& path, const std::vector<SheetTile>& tiles);

// A YV12 picture (V before U) as I420.
I420Picture I420FromYv12(const std::vector<std::uint8_t>& yv12, int width, int height);

}  // namespace capture
