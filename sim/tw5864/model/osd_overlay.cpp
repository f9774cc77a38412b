/*
 * Draws OSD text from DDR onto an I420 picture. DrawOsdLines reads the three words of each of an
 * input's eight descriptors for a pass. For each shown line, DrawLine reads 32 bitmap bytes per
 * block per strip pair, and each set bit lights one luma pixel and the chroma sample of its 2x2
 * block.
 */
#include "sim/tw5864/model/osd_overlay.h"

namespace sim::tw5864 {

namespace {

constexpr std::uint32_t kShownBits = 0x80000001u;
constexpr int kStripRows = 8;
constexpr int kBlockStripBytes = 16;
constexpr int kBlockBytes = 2 * kBlockStripBytes;

// Pixels past the picture's edges are cut off.
void LightPixel(const OsdPicture& picture, int x, int y) {
  if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
  picture.planes.y.data[static_cast<std::size_t>(y) * picture.planes.y.stride + x] = kOsdLitLuma;
  const std::size_t chroma = static_cast<std::size_t>(y / 2) * picture.planes.cb.stride + x / 2;
  picture.planes.cb.data[chroma] = kOsdLitChroma;
  picture.planes.cr.data[static_cast<std::size_t>(y / 2) * picture.planes.cr.stride + x / 2] = kOsdLitChroma;
}

// Byte p of a strip is column p XOR 2; bit r is row r of the strip.
void DrawStripByte(const OsdPicture& picture, int line_top, int strip, int position, std::uint8_t bits) {
  // XOR 2 swaps neighbouring pairs of positions, so positions 0-3 land on columns 2, 3, 0, 1 after
  // the 16-pixel margin.
  const int x = kOsdLeftMargin + (position ^ 2);
  for (int r = 0; r < kStripRows; ++r) {
    if ((bits >> r) & 1) LightPixel(picture, x, line_top + kStripRows * strip + r);
  }
}

void DrawLine(const Ddr& ddr, bool wide_columns, const OsdLineDescriptor& line, const OsdPicture& picture) {
  const int line_top = kOsdRowUnit * line.top;
  for (int pair = 0; pair < line.strip_pairs; ++pair) {
    for (int block = 0; block < line.blocks; ++block) {
      const std::uint64_t address = OsdBlockAddress(line.band, line.pass, pair, block);
      for (int i = 0; i < kBlockBytes; ++i) {
        const std::uint8_t bits = ddr.Read8(address + i, wide_columns);
        if (bits == 0) continue;
        // The first 16 bytes of a block are the pair's even strip and the next 16 the odd one;
        // e.g. pair 1, block 2, byte 20 gives strip 3 and position 36, rows 24-31 below the line
        // top.
        const int strip = 2 * pair + i / kBlockStripBytes;
        DrawStripByte(picture, line_top, strip, kBlockStripBytes * block + i % kBlockStripBytes, bits);
      }
    }
  }
}

}  // namespace

OsdLineDescriptor OsdLineDescriptor::Decode(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2) {
  OsdLineDescriptor line;
  line.shown = (word0 & kShownBits) == kShownBits;
  line.top = static_cast<int>((word0 >> 7) & 0x7F);
  line.blocks = static_cast<int>((word0 >> 14) & 0x7F) + 1;
  line.strip_pairs = static_cast<int>((word0 >> 21) & 0x7F) + 1;
  // The band's low eight bits are word1's top byte; bit 8 comes from bit 28 of word0.
  line.band = static_cast<int>((word1 >> 24) | ((word0 >> 20) & 0x100));
  line.pass = (word2 & 0x10000000u) != 0 ? 1 : 0;
  return line;
}

std::uint64_t OsdDescriptorAddress(std::uint64_t area, int input, OsdPass pass, int line) {
  return area + 0x800u * static_cast<unsigned>(pass) + 0x80u * static_cast<unsigned>(input) +
         12u * static_cast<unsigned>(line);
}

std::uint64_t OsdBlockAddress(int band, int pass, int strip_pair, int block) {
  // Units are 64 bytes, with block in the low 7 bits, strip pair above it and band above that;
  // pass adds 512 units. E.g. band 1, pair 2, block 5, pass 0 gives 1285 units, byte 82240.
  const std::uint64_t unit = ((((static_cast<std::uint64_t>(band) * 8) | static_cast<std::uint64_t>(strip_pair))
                               << 7) |
                              static_cast<std::uint64_t>(block)) +
                             (static_cast<std::uint64_t>(pass) << 9);
  return unit << 6;
}

void DrawOsdLines(const Ddr& ddr, bool wide_columns, std::uint64_t area, int input, OsdPass pass,
                  const OsdPicture& picture) {
  for (int i = 0; i < kOsdDescriptorsPerInput; ++i) {
    const std::uint64_t at = OsdDescriptorAddress(area, input, pass, i);
    const OsdLineDescriptor line = OsdLineDescriptor::Decode(
        ddr.Read32(at, wide_columns), ddr.Read32(at + 4, wide_columns), ddr.Read32(at + 8, wide_columns));
    if (line.shown) DrawLine(ddr, wide_columns, line, picture);
  }
}

}  // namespace sim::tw5864
