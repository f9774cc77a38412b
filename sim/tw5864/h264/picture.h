#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::tw5864::h264 {

// A view of an I420 picture (8-bit luma plane, then quarter-size Cb and Cr planes), each plane with
// its own stride. The engine never owns the pixels it is given.
struct Picture {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int strideY = 0;
  int strideU = 0;
  int strideV = 0;
  int width = 0;
  int height = 0;
};

// An I420 picture with packed planes (stride = plane width), reusing its storage across pictures.
class FrameBuffer {
 public:
  void Allocate(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int ChromaWidth() const { return width_ / 2; }
  int ChromaHeight() const { return height_ / 2; }

  uint8_t* Y() { return y_.data(); }
  uint8_t* U() { return u_.data(); }
  uint8_t* V() { return v_.data(); }
  const uint8_t* Y() const { return y_.data(); }
  const uint8_t* U() const { return u_.data(); }
  const uint8_t* V() const { return v_.data(); }
  // Plane 0 is luma, 1 is Cb, 2 is Cr.
  uint8_t* Plane(int index) { return index == 0 ? Y() : (index == 1 ? U() : V()); }

  Picture View() const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> y_;
  std::vector<uint8_t> u_;
  std::vector<uint8_t> v_;
};

}  // namespace sim::tw5864::h264
