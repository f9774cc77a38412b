/*
 * Draws the contact sheet on an in-memory RGB canvas and writes it as a PNG. Each tile gets two
 * label lines in its label band and two cells, the preview on the left and the main picture on the
 * right, each scaled from I420 and converted to RGB. A picture that is too short for its size is
 * drawn as a grey placeholder. The PNG is written to the PendingFile's temporary path, and the
 * result of Commit is returned only after libpng succeeded.
 */
#include "tools/capture/contact_sheet.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "tools/capture/bitmap_font.h"
#include "tools/capture/pending_file.h"

namespace capture {

namespace {

using L = SheetLayout;

// Three bytes per pixel, row by row; every byte starts at kBackground, so the empty sheet is
// uniform grey.
struct Canvas {
  int width;
  int height;
  std::vector<std::uint8_t> rgb;

  Canvas(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3, L::kBackground) {}
  void Put(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Clipping here lets text and placeholders run past an edge without any bounds checks by the
    // callers.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    pixel[0] = r;
    pixel[1] = g;
    pixel[2] = b;
  }
};

std::uint8_t Clamp(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// The picture scaled (nearest sample) into one cell; BT.601 studio range to RGB.
void DrawPicture(Canvas& canvas, const I420Picture& picture, int left, int top) {
  // An empty picture becomes a mid-grey cell with a label in place of the scaled image.
  if (picture.empty()) {
    for (int y = 0; y < L::kCellHeight; ++y) {
      for (int x = 0; x < L::kCellWidth; ++x) canvas.Put(left + x, top + y, 80, 80, 80);
    }
    DrawText("NO PICTURE", left + L::kCellWidth / 2 - 60, top + L::kCellHeight / 2 - 7, 2,
             [&](int x, int y) { canvas.Put(x, y, 230, 230, 230); });
    return;
  }
  const int w = picture.width, h = picture.height;
  const std::uint8_t* luma = picture.data.data();
  const std::uint8_t* cb = luma + static_cast<std::size_t>(w) * h;
  const std::uint8_t* cr = cb + static_cast<std::size_t>(w / 2) * (h / 2);
  for (int y = 0; y < L::kCellHeight; ++y) {
    // Nearest sample: with h = 1080, the last row y = 239 reads source row 239 * 1080 / 240 =
    // 1075, always below h.
    int sy = y * h / L::kCellHeight;
    for (int x = 0; x < L::kCellWidth; ++x) {
      int sx = x * w / L::kCellWidth;
      // Fixed-point BT.601 with coefficients scaled by 256, and +128 rounds before >> 8. Luma 16
      // with neutral chroma gives c = 0, black; luma 235 gives (65262 + 128) >> 8 = 255, white.
      int c = 298 * (luma[sy * w + sx] - 16);
      // Chroma planes are half width and half height, so one chroma sample covers a 2x2 block of
      // luma.
      int chroma = (sy / 2) * (w / 2) + sx / 2;
      int d = cb[chroma] - 128;
      int e = cr[chroma] - 128;
      canvas.Put(left + x, top + y, Clamp((c + 409 * e + 128) >> 8), Clamp((c - 100 * d - 208 * e + 128) >> 8),
                 Clamp((c + 516 * d + 128) >> 8));
    }
  }
}

// DrawPicture indexes the planes without checks, so only pictures whose buffer holds all three
// planes for their size reach it.
bool WholePicture(const I420Picture& picture) {
  return picture.width > 1 && picture.height > 1 &&
         picture.data.size() >= static_cast<std::size_t>(picture.width) * picture.height * 3 / 2;
}

}  // namespace

I420Picture I420FromYv12(const std::vector<std::uint8_t>& yv12, int width, int height) {
  I420Picture picture;
  std::size_t luma = static_cast<std::size_t>(width) * height;
  std::size_t chroma = static_cast<std::size_t>(width / 2) * (height / 2);
  // Bad dimensions or a short buffer give an empty picture, which the sheet draws as a
  // placeholder.
  if (width <= 0 || height <= 0 || yv12.size() < luma + 2 * chroma) return picture;
  picture.width = width;
  picture.height = height;
  picture.data.resize(luma + 2 * chroma);
  std::memcpy(picture.data.data(), yv12.data(), luma);
  // YV12 stores V before U; these two copies swap the chroma planes into I420 order.
  std::memcpy(picture.data.data() + luma, yv12.data() + luma + chroma, chroma);
  std::memcpy(picture.data.data() + luma + chroma, yv12.data() + luma, chroma);
  return picture;
}

std::string WriteContactSheet(const std::filesystem::path& path, const std::vector<SheetTile>& tiles) {
  if (tiles.empty()) return "no input to show";
  // For three tiles this is 2 * (712 + 16) + 16 = 1472 wide and 2 * (280 + 16) + 16 = 608 high.
  Canvas canvas(L::Width(static_cast<int>(tiles.size())), L::Height(static_cast<int>(tiles.size())));
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const SheetTile& tile = tiles[i];
    int left = L::PictureX(static_cast<int>(i));
    int top = L::PictureY(static_cast<int>(i));
    auto white = [&](int x, int y) { canvas.Put(x, y, 240, 240, 240); };
    // Both label lines sit in the band above the pictures, the second one 18 pixels below the
    // first.
    DrawText(tile.title, left, top - L::kLabelHeight + 2, 2, white);
    DrawText(tile.detail, left, top - L::kLabelHeight + 2 + 18, 2, [&](int x, int y) { canvas.Put(x, y, 180, 220, 180); });
    DrawPicture(canvas, WholePicture(tile.preview) ? tile.preview : I420Picture{}, left, top);
    DrawPicture(canvas, WholePicture(tile.main) ? tile.main : I420Picture{}, left + L::kCellWidth + L::kInnerGap, top);
  }
  PendingFile file(path);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(canvas.width);
  image.height = static_cast<png_uint_32>(canvas.height);
  image.format = PNG_FORMAT_RGB;
  // A return of 0 means failure, with the reason in image.message; a row stride of 0 lets libpng
  // take width * 3.
  if (png_image_write_to_file(&image, file.temp_path().c_str(), 0, canvas.rgb.data(), 0, nullptr) == 0) {
    std::string reason = image.message;
    png_image_free(&image);
    return reason.empty() ? "the PNG could not be written" : reason;
  }
  return file.Commit();
}

}  // namespace capture
