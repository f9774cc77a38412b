#pragma once

// The OSD overlay: the text lines whose descriptors and bitmap blocks the driver put into DDR
// are drawn onto a picture before the H.264 engine encodes it. Descriptor fields, the bitmap
// format and where a line lands on the picture: docs/osd_bitmap_format.md.

#include <cstdint>

#include "sim/tw5864/model/ddr.h"
#include "sim/tw5864/sources/picture.h"

namespace sim::tw5864 {

inline constexpr int kOsdDescriptorsPerInput = 8;
inline constexpr int kOsdLeftMargin = 16;  // pixels
inline constexpr int kOsdRowUnit = 16;     // pixel rows per unit of a descriptor's line top
inline constexpr std::uint8_t kOsdLitLuma = 235;
inline constexpr std::uint8_t kOsdLitChroma = 128;

// The two descriptor sets of an input: pass 0 for the main stream, 1 for the secondary.
enum class OsdPass { kMain = 0, kSecondary = 1 };

struct OsdLineDescriptor {
  bool shown = false;
  int top = 0;          // in row units
  int blocks = 0;       // K: 16-byte blocks per strip
  int strip_pairs = 0;  // R
  int band = 0;         // H
  int pass = 0;         // selects the blocks' DDR half

  static OsdLineDescriptor Decode(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2);
};

// DDR byte address of descriptor `line` of (input, pass) in the area that starts at `area`.
std::uint64_t OsdDescriptorAddress(std::uint64_t area, int input, OsdPass pass, int line);
// DDR byte address of bitmap block (strip_pair, block) of a line.
std::uint64_t OsdBlockAddress(int band, int pass, int strip_pair, int block);

// A packed I420 picture the overlay draws on.
struct OsdPicture {
  I420Planes planes;
  int width = 0;
  int height = 0;
};

// Draws the shown lines of (input, pass) from the descriptor area at `area` onto the picture.
// `wide_columns` is the DDR controller's column setting, as every DDR access of the card sees it.
void DrawOsdLines(const Ddr& ddr, bool wide_columns, std::uint64_t area, int input, OsdPass pass,
                  const OsdPicture& picture);

}  // namespace sim::tw5864
