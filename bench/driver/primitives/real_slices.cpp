/*
 * Renders the test pattern picture by picture for a 704x480 and a 352x240 stream, runs each
 * picture through the slice encoder, and returns the encoded bytes in order, main then secondary
 * for each picture. Each stream keeps its own reference state across pictures, so its P slices
 * build on that stream's earlier pictures.
 */
#include "bench/driver/primitives/real_slices.h"

#include "sim/tw5864/h264/slice_encoder.h"
#include "sim/tw5864/sources/pattern.h"

namespace primitives_bench {

std::vector<std::vector<std::uint8_t>> RealSlices(int pictures) {
  using namespace sim::tw5864;
  struct Stream {
    int width;
    int height;
    h264::ReferenceState reference;
  };
  Stream streams[2] = {{704, 480, {}}, {352, 240, {}}};
  std::vector<std::vector<std::uint8_t>> slices;
  for (int frame = 0; frame < pictures; ++frame) {
    for (Stream& stream : streams) {
      std::vector<std::uint8_t> planes = RenderTestPattern(
          PatternRequest{0, stream.width, stream.height, LineStandard::k525}, static_cast<std::uint32_t>(frame));
      const std::uint8_t* y = planes.data();
      const int luma = stream.width * stream.height;
      // The rendered planes are luma then two quarter-size chroma planes: for 704x480, luma is
      // 337920 bytes and the third plane starts at 422400.
      const h264::Picture picture{y, y + luma, y + luma * 5 / 4, stream.width, stream.width / 2, stream.width / 2,
                                  stream.width, stream.height};
      h264::BitWriter out;
      // Frames 0, 30, 60 and so on are IDR slices; all others are P slices.
      h264::EncodeParams params{frame % 30 == 0 ? h264::SliceType::kIdr : h264::SliceType::kP, 26};
      h264::EncodeSliceData(picture, params, stream.reference, out);
      slices.push_back(out.ToBytes());
    }
  }
  return slices;
}

}  // namespace primitives_bench
