#pragma once

// Picture helpers shared by the source tests: planes of a packed I420 picture, a box-filter
// downscale, noise, and a scratch directory for files handed to ffmpeg.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sim/tw5864/sources/pattern.h"
#include "sim/tw5864/sources/picture.h"

namespace sim::tw5864::testing {

struct Size {
  int width;
  int height;
};

// The sizes the driver asks the card for.
inline const std::vector<Size> kListedSizes{{704, 480}, {704, 576}, {352, 240}, {352, 288},
                                            {704, 240}, {704, 288}, {720, 480}, {720, 576}};

inline std::vector<std::uint8_t> LumaOf(const std::vector<std::uint8_t>& i420, int width,
                                        int height) {
  return {i420.begin(), i420.begin() + static_cast<std::ptrdiff_t>(width) * height};
}

// Averages each 2 x 2 block, as a scaler with a box filter does.
inline std::vector<std::uint8_t> HalveByBoxFilter(const std::vector<std::uint8_t>& plane, int width,
                                                  int height) {
  std::vector<std::uint8_t> half(static_cast<std::size_t>(width / 2) * (height / 2));
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      const std::uint8_t* top = &plane[static_cast<std::size_t>(2 * y) * width + 2 * x];
      const std::uint8_t* bottom = top + width;
      half[static_cast<std::size_t>(y) * (width / 2) + x] =
          static_cast<std::uint8_t>((top[0] + top[1] + bottom[0] + bottom[1] + 2) / 4);
    }
  }
  return half;
}

inline void AddUniformNoise(std::vector<std::uint8_t>& plane, int amplitude, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> noise(-amplitude, amplitude);
  for (std::uint8_t& sample : plane) {
    const int noisy = sample + noise(generator);
    sample = static_cast<std::uint8_t>(noisy < 0 ? 0 : noisy > 255 ? 255 : noisy);
  }
}

// A fresh directory removed with everything in it when the test ends.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tw5864_sources_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  bool Valid() const { return !path_.empty(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace sim::tw5864::testing
