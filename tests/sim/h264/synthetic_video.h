#pragma once

#include <cstdint>
#include <vector>

#include "sim/tw5864/h264/picture.h"

namespace sim::tw5864::h264::testing {

// Small deterministic sources for the encoder tests. Planes carry a stride wider than the picture
// so the encoder's stride handling is exercised too.
class SyntheticVideo {
 public:
  enum class Content {
    kMovingBox,  // gradient background, textured corner, a checkered box moving diagonally
    kNoiseCuts,  // even pictures random samples (every coefficient path, large levels), odd ones a
                 // smooth gradient: each picture is a scene cut, so P slices carry intra macroblocks
    kSaturated,  // all samples 255 on even pictures, 0 on odd ones: the largest residuals there are
  };

  SyntheticVideo(int width, int height, Content content);

  // Renders picture `index`; the view stays valid until the next call.
  Picture Render(int index);

  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  void RenderMovingBox(int index);
  void RenderNoise(int index);
  void RenderGradient(int index);
  void RenderFlat(uint8_t value);

  int width_;
  int height_;
  Content content_;
  int strideY_;
  int strideC_;
  std::vector<uint8_t> y_;
  std::vector<uint8_t> u_;
  std::vector<uint8_t> v_;
};

// Packs a picture as raw I420 (what ffmpeg writes with -pix_fmt yuv420p).
std::vector<uint8_t> PackI420(const Picture& picture);

}  // namespace sim::tw5864::h264::testing
