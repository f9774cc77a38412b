/*
 * Draws and reads a 32-bit code burned into a luma plane: 4 input bits, 20 frame bits and a CRC-8,
 * laid out as a 2x18 grid of black and white cells in a band near the bottom of the picture.
 * DrawBurnedCode fills every cell. ReadBurnedCode averages the middle half of each cell, takes its
 * threshold from the four marker cells, and rejects the plane when their contrast is too low. It
 * then thresholds the 32 bit cells and accepts the word only if the CRC matches. Both sides place
 * cells through BurnedCodeBand and CellRect, so the cells sit in proportion to the picture size.
 */
#include "sim/tw5864/sources/burned_code.h"

#include <array>

namespace sim::tw5864 {
namespace {

constexpr int kColumns = 18;
constexpr int kRows = 2;
// 32 bits over 2 rows gives 16 bit cells per row; with one marker at each end that makes the 18
// columns.
constexpr int kDataBits = 32;  // 4 input + 20 frame + 8 check
constexpr int kBitsPerRow = kDataBits / kRows;
constexpr std::uint8_t kBlack = 16;
constexpr std::uint8_t kWhite = 235;
constexpr int kMinimumSize = 16;
// Markers must differ by at least this much, or the plane carries no code.
constexpr int kMinimumContrast = 64;

bool ValidGeometry(const void* plane, int stride, int width, int height) {
  // Rows are addressed as y * stride, so the stride may not be shorter than the width.
  return plane != nullptr && width >= kMinimumSize && height >= kMinimumSize && stride >= width;
}

// CRC-8, polynomial x^8 + x^2 + x + 1, over the 24 payload bits.
std::uint8_t Crc8(std::uint32_t payload24) {
  std::uint8_t crc = 0;
  // Feeds the three payload bytes most significant first, at shifts 16, 8 and 0.
  for (int shift = 16; shift >= 0; shift -= 8) {
    crc ^= static_cast<std::uint8_t>(payload24 >> shift);
    for (int bit = 0; bit < 8; ++bit) {
      // Shift left, and XOR with 0x07 when the top bit was set: this is the polynomial without its
      // x^8 term.
      crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
  }
  return crc;
}

std::uint32_t Payload(const BurnedCode& code) {
  // The input occupies bits 20-23; a frame past kBurnedFrameModulus wraps, so readers get the
  // frame modulo that value.
  return (static_cast<std::uint32_t>(code.input & 0xF) << 20) | (code.frame % kBurnedFrameModulus);
}

std::uint32_t EncodeWord(const BurnedCode& code) {
  const std::uint32_t payload = Payload(code);
  return (payload << 8) | Crc8(payload);
}

std::optional<BurnedCode> DecodeWord(std::uint32_t word) {
  const std::uint32_t payload = word >> 8;
  // Any mismatch in the check byte rejects the whole word; CRC-8 catches every single-bit error.
  if (Crc8(payload) != (word & 0xFF)) return std::nullopt;
  return BurnedCode{static_cast<int>(payload >> 20), payload % kBurnedFrameModulus};
}

// What a cell carries: a marker of fixed colour or one bit of the word (most significant
// first). Row 0: white marker, bits 0..15, black marker; row 1: black marker, bits 16..31,
// white marker.
enum class CellRole { kWhiteMarker, kBlackMarker, kBit };

CellRole RoleOf(int column, int row) {
  // The marker colours swap between rows, so each end of the band holds both a white and a black
  // reference.
  if (column == 0) return row == 0 ? CellRole::kWhiteMarker : CellRole::kBlackMarker;
  if (column == kColumns - 1) return row == 0 ? CellRole::kBlackMarker : CellRole::kWhiteMarker;
  return CellRole::kBit;
}

// For example, column 1 of row 1 is bit 16, and column 16 of row 0 is bit 15.
int BitIndexOf(int column, int row) { return row * kBitsPerRow + (column - 1); }

bool BitOfWord(std::uint32_t word, int bitIndex) {
  // Bit index 0 is the word's most significant bit.
  return ((word >> (kDataBits - 1 - bitIndex)) & 1u) != 0;
}

PixelRect CellRect(const PixelRect& band, int column, int row) {
  // Edges come from integer division of running positions, so the cells tile the band without gaps
  // and their widths differ by at most one. For 720 wide, the band is 648 pixels and every cell is
  // 36.
  const int x0 = band.x + band.width * column / kColumns;
  const int x1 = band.x + band.width * (column + 1) / kColumns;
  const int y0 = band.y + band.height * row / kRows;
  const int y1 = band.y + band.height * (row + 1) / kRows;
  return {x0, y0, x1 - x0, y1 - y0};
}

// The middle half of a cell: far from the edges that scaling and coding blur.
PixelRect SampleRect(const PixelRect& cell) {
  // For a cell 36 pixels wide, the sample starts 9 pixels in and is 18 wide.
  return {cell.x + cell.width / 4, cell.y + cell.height / 4, cell.width - 2 * (cell.width / 4),
          cell.height - 2 * (cell.height / 4)};
}

int MeanLevel(const std::uint8_t* luma, int stride, const PixelRect& area) {
  std::uint32_t sum = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    const std::uint8_t* row = luma + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = area.x; x < area.x + area.width; ++x) sum += row[x];
  }
  const auto count = static_cast<std::uint32_t>(area.width * area.height);
  // Rounded mean; the caller rejects empty samples first, so count is never zero here.
  return static_cast<int>((sum + count / 2) / count);
}

void FillRect(std::uint8_t* luma, int stride, const PixelRect& area, std::uint8_t level) {
  for (int y = area.y; y < area.y + area.height; ++y) {
    std::uint8_t* row = luma + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = area.x; x < area.x + area.width; ++x) row[x] = level;
  }
}

struct CellLevels {
  std::array<std::array<int, kColumns>, kRows> level{};
};

struct MarkerThreshold {
  int threshold;
  bool usable;
};

MarkerThreshold ThresholdFromMarkers(const CellLevels& cells) {
  int whiteSum = 0, blackSum = 0, whiteMin = 255, blackMax = 0;
  for (int row = 0; row < kRows; ++row) {
    // Only the two marker columns of each row feed the threshold.
    for (int column : {0, kColumns - 1}) {
      const int level = cells.level[row][column];
      if (RoleOf(column, row) == CellRole::kWhiteMarker) {
        whiteSum += level;
        whiteMin = level < whiteMin ? level : whiteMin;
      } else {
        blackSum += level;
        blackMax = level > blackMax ? level : blackMax;
      }
    }
  }
  const int white = whiteSum / kRows;
  const int black = blackSum / kRows;
  // With white 235 and black 16: threshold 125, margin 54. Every white marker must reach 179,
  // every black marker must stay at or below 71, and the contrast of 219 clears the minimum of 64.
  const int threshold = (white + black) / 2;
  const int margin = (white - black) / 4;
  const bool usable = white - black >= kMinimumContrast && whiteMin >= threshold + margin &&
                      blackMax <= threshold - margin;
  return {threshold, usable};
}

}  // namespace

PixelRect BurnedCodeBand(int width, int height) {
  // The band spans 5-95% of the width and 73-91% of the height; at 720x480 that is x 36-684 and y
  // 350-436, giving rows 43 pixels high.
  const int x0 = width * 5 / 100;
  const int x1 = width * 95 / 100;
  const int y0 = height * 73 / 100;
  const int y1 = height * 91 / 100;
  return {x0, y0, x1 - x0, y1 - y0};
}

void DrawBurnedCode(const BurnedCode& code, std::uint8_t* luma, int stride, int width, int height) {
  // Invalid geometry or a plane too small leaves the picture untouched.
  if (!ValidGeometry(luma, stride, width, height)) return;
  const PixelRect band = BurnedCodeBand(width, height);
  const std::uint32_t word = EncodeWord(code);
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      bool white = false;
      switch (RoleOf(column, row)) {
        case CellRole::kWhiteMarker: white = true; break;
        case CellRole::kBlackMarker: white = false; break;
        case CellRole::kBit: white = BitOfWord(word, BitIndexOf(column, row)); break;
      }
      // Markers are always drawn at full black and white, so the reader can derive its threshold
      // from what scaling and coding left of them.
      FillRect(luma, stride, CellRect(band, column, row), white ? kWhite : kBlack);
    }
  }
}

std::optional<BurnedCode> ReadBurnedCode(const std::uint8_t* luma, int stride, int width,
                                         int height) {
  if (!ValidGeometry(luma, stride, width, height)) return std::nullopt;
  const PixelRect band = BurnedCodeBand(width, height);
  CellLevels cells;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const PixelRect sample = SampleRect(CellRect(band, column, row));
      // At 16x16 the band is 15 pixels wide and column 0 gets zero width; this check keeps
      // MeanLevel from dividing by zero.
      if (sample.Empty()) return std::nullopt;
      cells.level[row][column] = MeanLevel(luma, stride, sample);
    }
  }
  const MarkerThreshold marker = ThresholdFromMarkers(cells);
  if (!marker.usable) return std::nullopt;
  std::uint32_t word = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 1; column < kColumns - 1; ++column) {
      // Only a level strictly above the threshold reads as a 1.
      if (cells.level[row][column] > marker.threshold) {
        word |= 1u << (kDataBits - 1 - BitIndexOf(column, row));
      }
    }
  }
  return DecodeWord(word);
}

}  // namespace sim::tw5864
