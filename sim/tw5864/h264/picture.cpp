/*
 * Sizes the packed I420 planes and exposes them as a read-only Picture view.
 */
#include "sim/tw5864/h264/picture.h"

namespace sim::tw5864::h264 {

void FrameBuffer::Allocate(int width, int height) {
  width_ = width;
  height_ = height;
  const auto lumaSize = static_cast<size_t>(width) * static_cast<size_t>(height);
  y_.resize(lumaSize);
  // For 1920x1080 this gives 2073600 luma bytes and 518400 bytes per chroma plane.
  u_.resize(lumaSize / 4);
  v_.resize(lumaSize / 4);
}

Picture FrameBuffer::View() const {
  return Picture{y_.data(), u_.data(), v_.data(), width_, width_ / 2, width_ / 2, width_, height_};
}

}  // namespace sim::tw5864::h264
