#pragma once

// The burned-in code: the input number (4 bits) and the frame counter modulo 2^20 (20 bits),
// protected by a CRC-8, drawn as 2 rows of 18 black (16) / white (235) cells in the lower part
// of the picture, clear of on-screen text at the top. Each row has a white and a black marker
// cell at its ends; the reader takes its threshold from them. Cells are placed in fractions of
// the picture size so the same reader finds the code in full-size, half-size and half-height
// pictures; at 704 x 480 a cell is about 35 x 38 pixels, large enough to survive lossy coding.

#include <cstdint>
#include <optional>

#include "sim/tw5864/sources/picture.h"

namespace sim::tw5864 {

inline constexpr std::uint32_t kBurnedFrameModulus = 1u << 20;

struct BurnedCode {
  int input = 0;            // 0 .. 15
  std::uint32_t frame = 0;  // 0 .. kBurnedFrameModulus - 1
  friend bool operator==(const BurnedCode&, const BurnedCode&) = default;
};

// The code a picture of (input, frame) carries: the input's low 4 bits, the frame modulo 2^20.
constexpr BurnedCode BurnedCodeFor(int input, std::uint32_t frame) {
  return {input & 0xF, frame % kBurnedFrameModulus};
}

// The area the code cells occupy in a width x height picture.
PixelRect BurnedCodeBand(int width, int height);

// Writes the code cells into a luma plane (the chroma under them is left to the caller).
// Does nothing for a null plane or a size below 16 x 16.
void DrawBurnedCode(const BurnedCode& code, std::uint8_t* luma, int stride, int width, int height);

// Recovers the code from a delivered luma plane; nothing when the plane carries no intact code
// (markers without contrast, a failed check) or the geometry is invalid.
std::optional<BurnedCode> ReadBurnedCode(const std::uint8_t* luma, int stride, int width,
                                         int height);

}  // namespace sim::tw5864
