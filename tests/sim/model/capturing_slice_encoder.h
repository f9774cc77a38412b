// A slice encoder for tests that keeps a copy of each picture the H.264 engine hands it (the
// source picture with the OSD drawn on it) and writes the simplest slice data.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "sim/tw5864/h264/slice_data_encoder.h"

namespace sim::tw5864::testing {

struct CapturedPicture {
  std::vector<std::uint8_t> i420;  // packed Y, Cb, Cr
  int width = 0;
  int height = 0;
  int count = 0;  // pictures captured so far

  std::uint8_t Luma(int x, int y) const { return i420[static_cast<std::size_t>(y) * width + x]; }
};

class CapturingSliceEncoder final : public SliceDataEncoder {
 public:
  explicit CapturingSliceEncoder(std::shared_ptr<CapturedPicture> last) : last_(std::move(last)) {}

  bool NeedsPicture() const override { return true; }
  bool Encode(const SliceJob&, const SlicePicture& picture, BitSink& out) override {
    const std::size_t luma = static_cast<std::size_t>(picture.width) * picture.height;
    last_->i420.resize(luma * 3 / 2);
    std::memcpy(last_->i420.data(), picture.y, luma);
    std::memcpy(last_->i420.data() + luma, picture.cb, luma / 4);
    std::memcpy(last_->i420.data() + luma + luma / 4, picture.cr, luma / 4);
    last_->width = picture.width;
    last_->height = picture.height;
    ++last_->count;
    out.PutTrailingBits();
    return true;
  }

 private:
  std::shared_ptr<CapturedPicture> last_;
};

// The registers the driver's scheduler programs to encode one IDR picture of `input`, in the
// order it writes them; `write` stores one register.
template <typename WriteFn>
void StartIdrEncode(WriteFn write, int input, int width, int height, bool secondary) {
  const std::uint32_t d = secondary ? 2 : 0;
  write(0x0004, 0x5F);
  write(0x002C, static_cast<std::uint32_t>(input) | 0x320);
  write(0x0218, static_cast<std::uint32_t>(((width / 16) << 8) | (height / 16)));
  write(0x0210, d | ((1 + d) << 12));
  write(0x021C, 0x1000);
  write(0x1000, 26u | (0x80u << 8));
  write(0x020C, 8);
  write(0x000C, 0x8000);
  write(0x000C, 0);
}

}  // namespace sim::tw5864::testing
