// A 5x7 bitmap font for labels drawn into pictures: digits, capital letters and a little
// punctuation (small letters are drawn as capitals, anything else as a blank).
#pragma once

#include <cstdint>
#include <string_view>

namespace capture {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = 6;

// Column bitmaps, bit 0 the top row.
const std::uint8_t* Glyph(char c);

// Calls put(x, y) for every lit pixel of `text` drawn at (x, y), each font pixel `scale` wide.
template <typename Put>
void DrawText(std::string_view text, int x, int y, int scale, Put&& put) {
  for (char c : text) {
    const std::uint8_t* columns = Glyph(c);
    for (int column = 0; column < kGlyphWidth; ++column) {
      for (int row = 0; row < kGlyphHeight; ++row) {
        if (((columns[column] >> row) & 1) == 0) continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) put(x + column * scale + dx, y + row * scale + dy);
        }
      }
    }
    x += kGlyphAdvance * scale;
  }
}

}  // namespace capture
