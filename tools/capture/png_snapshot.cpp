/*
 * Converts a YV12 buffer to packed 8-bit RGB with integer BT.601 studio-range arithmetic, then
 * hands the RGB rows to libpng's simplified write API. WriteYv12AsPng checks the buffer size
 * before Yv12ToRgb runs, because the conversion indexes all three planes without bounds checks.
 */
#include "tools/capture/png_snapshot.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace capture {

namespace {

std::uint8_t Clamp(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

std::vector<std::uint8_t> Yv12ToRgb(const std::vector<std::uint8_t>& yv12, int width, int height) {
  const std::uint8_t* luma = yv12.data();
  // V follows the width*height luma plane and U follows V, each chroma plane holding
  // (width/2)*(height/2) bytes; at 640x480 V starts at 307200 and U at 384000.
  const std::uint8_t* cr = luma + width * height;  // YV12: V before U
  const std::uint8_t* cb = cr + (width / 2) * (height / 2);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The coefficients are fixed point scaled by 256, with +128 rounding before the >>8; luma
      // 235 with neutral chroma gives c = 298*219 = 65262, and (65262+128)>>8 = 255.
      int c = 298 * (luma[y * width + x] - 16);
      // One chroma sample covers a 2x2 block of luma, so both the row and the column are halved.
      int chroma = (y / 2) * (width / 2) + x / 2;
      int d = cb[chroma] - 128;
      int e = cr[chroma] - 128;
      std::uint8_t* out = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      out[0] = Clamp((c + 409 * e + 128) >> 8);
      out[1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
      out[2] = Clamp((c + 516 * d + 128) >> 8);
    }
  }
  return rgb;
}

}  // namespace

std::string WriteYv12AsPng(const std::filesystem::path& path, const std::vector<std::uint8_t>& yv12, int width,
                           int height) {
  // A complete picture is luma plus two quarter planes, width*height*3/2 bytes; 640x480 needs
  // 460800.
  if (width <= 0 || height <= 0 || yv12.size() < static_cast<std::size_t>(width) * height * 3 / 2) {
    return "no complete picture to save";
  }
  std::vector<std::uint8_t> rgb = Yv12ToRgb(yv12, width, height);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 lets libpng derive the stride from the width and format; a zero return means
  // the write failed and image.message holds the reason.
  if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
    std::string reason = image.message;
    png_image_free(&image);
    return reason.empty() ? "the PNG could not be written" : reason;
  }
  return "";
}

}  // namespace capture
