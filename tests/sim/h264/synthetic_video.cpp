/*
 * Draws deterministic test pictures into planes owned by the object and returns Picture views of
 * them; PackI420 turns any view into unpadded I420. Each Render call overwrites the same three
 * vectors, so an earlier view shows the newest picture. Rows carry padding beyond the picture
 * width. Only noise pictures write that padding; the others leave it at the vectors' initial
 * zeros.
 */
#include "tests/sim/h264/synthetic_video.h"

#include <algorithm>
#include <random>

namespace sim::tw5864::h264::testing {

// Pads luma rows by 32 bytes and chroma rows by 16; for 352x240 the strides are 384 and 192, and
// each chroma plane has 120 rows.
SyntheticVideo::SyntheticVideo(int width, int height, Content content)
    : width_(width),
      height_(height),
      content_(content),
      strideY_(width + 32),
      strideC_(width / 2 + 16),
      y_(static_cast<size_t>(strideY_) * static_cast<size_t>(height)),
      u_(static_cast<size_t>(strideC_) * static_cast<size_t>(height / 2)),
      v_(static_cast<size_t>(strideC_) * static_cast<size_t>(height / 2)) {}

Picture SyntheticVideo::Render(int index) {
  switch (content_) {
    case Content::kMovingBox:
      RenderMovingBox(index);
      break;
    case Content::kNoiseCuts:
      // Even pictures are noise and odd ones a gradient, so each picture differs wholly from the
      // one before.
      if (index % 2 == 0) {
        RenderNoise(index);
      } else {
        RenderGradient(index);
      }
      break;
    case Content::kSaturated:
      RenderFlat(index % 2 == 0 ? 255 : 0);
      break;
  }
  // Strides come before width and height, with U and V sharing one stride.
  return Picture{y_.data(), u_.data(), v_.data(), strideY_, strideC_, strideC_, width_, height_};
}

void SyntheticVideo::RenderMovingBox(int index) {
  const int boxWidth = width_ / 6;
  const int boxHeight = height_ / 5;
  // The modulo keeps the box inside the picture and wraps it back. For 352x240 the box is 58x48;
  // picture 0 puts it at (20, 10), picture 1 at (25, 13).
  const int boxX = (20 + index * 5) % (width_ - boxWidth);
  const int boxY = (10 + index * 3) % (height_ - boxHeight);
  for (int row = 0; row < height_; ++row) {
    for (int column = 0; column < width_; ++column) {
      // The column term spans 0..199 and the row term 0..29, so values run from 16 to 244.
      int value = 16 + column * 200 / width_ + row * 30 / height_;
      // A top-left quarter checker with 3x5 cells does not depend on the index.
      if (row < height_ / 4 && column < width_ / 4) {
        value = ((column / 3 + row / 5) % 2 == 0) ? 60 : 180;  // fine texture, still
      }
      const bool inBox = column >= boxX && column < boxX + boxWidth && row >= boxY && row < boxY + boxHeight;
      if (inBox) {
        // 8x8 cells measured from the box corner move with the box.
        value = (((column - boxX) / 8 + (row - boxY) / 8) % 2 == 0) ? 235 : 40;
      }
      y_[static_cast<size_t>(row) * strideY_ + column] = static_cast<uint8_t>(value);
    }
  }
  for (int row = 0; row < height_ / 2; ++row) {
    for (int column = 0; column < width_ / 2; ++column) {
      // A chroma sample counts as inside the box when its top-left luma sample is.
      const bool inBox =
          column * 2 >= boxX && column * 2 < boxX + boxWidth && row * 2 >= boxY && row * 2 < boxY + boxHeight;
      const size_t at = static_cast<size_t>(row) * strideC_ + column;
      u_[at] = static_cast<uint8_t>(inBox ? 90 : 64 + column * 128 / width_);
      v_[at] = static_cast<uint8_t>(inBox ? 200 : 192 - row * 128 / height_);
    }
  }
}

void SyntheticVideo::RenderNoise(int index) {
  // The seed depends only on the index, so a picture is the same on every run and differs between
  // indices.
  std::mt19937 generator(static_cast<uint32_t>(index) * 7919u + 1u);
  std::uniform_int_distribution<int> sample(0, 255);
  // Fills the whole vectors, padding included.
  for (auto* plane : {&y_, &u_, &v_}) {
    for (auto& value : *plane) {
      value = static_cast<uint8_t>(sample(generator));
    }
  }
}

void SyntheticVideo::RenderGradient(int index) {
  for (int row = 0; row < height_; ++row) {
    for (int column = 0; column < width_; ++column) {
      // The diagonal ramp moves by one level per picture and wraps modulo 256.
      y_[static_cast<size_t>(row) * strideY_ + column] = static_cast<uint8_t>((column + row + index) % 256);
    }
  }
  for (int row = 0; row < height_ / 2; ++row) {
    for (int column = 0; column < width_ / 2; ++column) {
      const size_t at = static_cast<size_t>(row) * strideC_ + column;
      u_[at] = static_cast<uint8_t>(100 + column % 50);
      v_[at] = static_cast<uint8_t>(150 - row % 40);
    }
  }
}

void SyntheticVideo::RenderFlat(uint8_t value) {
  for (auto* plane : {&y_, &u_, &v_}) {
    std::fill(plane->begin(), plane->end(), value);
  }
}

std::vector<uint8_t> PackI420(const Picture& picture) {
  std::vector<uint8_t> packed;
  packed.reserve(static_cast<size_t>(picture.width) * picture.height * 3 / 2);
  // Copies just `width` bytes of each row, dropping the stride padding.
  auto appendPlane = [&packed](const uint8_t* plane, int stride, int width, int height) {
    for (int row = 0; row < height; ++row) {
      packed.insert(packed.end(), plane + static_cast<size_t>(row) * stride,
                    plane + static_cast<size_t>(row) * stride + width);
    }
  };
  appendPlane(picture.y, picture.strideY, picture.width, picture.height);
  // Chroma planes are half the size each way, using integer division.
  appendPlane(picture.u, picture.strideU, picture.width / 2, picture.height / 2);
  appendPlane(picture.v, picture.strideV, picture.width / 2, picture.height / 2);
  return packed;
}

}  // namespace sim::tw5864::h264::testing
