#pragma once

#include <cstddef>
#include <cstdint>

namespace sim::tw5864 {

// A rectangle in pixels, half-open: [x, x + width) x [y, y + height).
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  constexpr bool Empty() const { return width <= 0 || height <= 0; }
  constexpr bool Contains(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
  constexpr bool Intersects(const PixelRect& other) const {
    return !Empty() && !other.Empty() && x < other.x + other.width && other.x < x + width &&
           y < other.y + other.height && other.y < y + height;
  }
  friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

// One writable 8-bit plane.
struct PlaneView {
  std::uint8_t* data = nullptr;
  int stride = 0;
};

// Planar 4:2:0 destination: full-size luma, chroma at half width and half height.
struct I420Planes {
  PlaneView y;
  PlaneView cb;
  PlaneView cr;
};

constexpr std::size_t I420FrameSize(int width, int height) {
  return static_cast<std::size_t>(width) * height +
         2 * static_cast<std::size_t>(width / 2) * (height / 2);
}

// The planes of a tightly packed I420 buffer (Y, then Cb, then Cr). YV12 is the same with
// the two chroma planes swapped.
constexpr I420Planes PackedI420Planes(std::uint8_t* base, int width, int height) {
  std::uint8_t* cb = base + static_cast<std::size_t>(width) * height;
  std::uint8_t* cr = cb + static_cast<std::size_t>(width / 2) * (height / 2);
  return {{base, width}, {cb, width / 2}, {cr, width / 2}};
}

}  // namespace sim::tw5864
