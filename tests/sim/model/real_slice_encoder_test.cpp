// The card's H.264 engine keeps four reference pictures per input and codes each picture from one
// of them into another (or over the same one). Whatever buffers a driver names, the slice data
// must be what the engine core gives for the same pictures with one reference.

#include <gtest/gtest.h>

#include <vector>

#include "sim/tw5864/h264/real_slice_encoder.h"
#include "sim/tw5864/h264/slice_encoder.h"
#include "sim/tw5864/sources/pattern.h"

namespace sim::tw5864 {
namespace {

constexpr int kWidth = 352;
constexpr int kHeight = 240;

std::vector<std::uint8_t> SlicePayload(const BitSink& sink) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < sink.WordCount(); ++i) {
    const std::uint32_t word = sink.Word(i);
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(word >> (24 - 8 * b)));
  }
  return bytes;
}

TEST(RealSliceEncoder, AnyReferenceBuffersGiveTheEngineCoresStream) {
  struct Buffers {
    int reconstruction;
    int reference;
  };
  // Alternating main-stream buffers, the secondary's, and coding over the reference itself.
  const std::vector<Buffers> schemes[] = {
      {{-1, -1}, {1, 0}, {0, 1}, {1, 0}, {0, 1}},
      {{-1, -1}, {3, 2}, {2, 3}, {3, 2}, {2, 3}},
      {{-1, -1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
  };
  for (const auto& scheme : schemes) {
    std::unique_ptr<SliceDataEncoder> engine = MakeRealSliceEncoder();
    h264::ReferenceState reference;
    for (std::size_t frame = 0; frame < scheme.size(); ++frame) {
      const bool idr = frame == 0;
      std::vector<std::uint8_t> planes =
          RenderTestPattern(PatternRequest{0, kWidth, kHeight, LineStandard::k525}, static_cast<std::uint32_t>(frame));
      const std::uint8_t* y = planes.data();
      const SlicePicture picture{y, y + kWidth * kHeight, y + kWidth * kHeight * 5 / 4, kWidth, kHeight};
      SliceJob job;
      job.idr = idr;
      job.width_mbs = kWidth / 16;
      job.height_mbs = kHeight / 16;
      // The IDR picture goes into the buffer the first P picture predicts from.
      job.reconstruction_buffer = idr ? scheme[1].reference : scheme[frame].reconstruction;
      job.reference_buffer = idr ? 0 : scheme[frame].reference;
      BitSink engineOut;
      engineOut.PutBits(0, 13);  // a slice header's worth
      ASSERT_TRUE(engine->Encode(job, picture, engineOut));

      h264::BitWriter coreOut;
      coreOut.PutBits(0, 13);
      const h264::Picture source{picture.y, picture.cb, picture.cr, kWidth, kWidth / 2, kWidth / 2, kWidth, kHeight};
      ASSERT_EQ(h264::EncodeSliceData(source, h264::EncodeParams{idr ? h264::SliceType::kIdr : h264::SliceType::kP, 26},
                                      reference, coreOut)
                    .status,
                h264::EncodeStatus::kOk);
      ASSERT_EQ(engineOut.BitCount(), coreOut.BitCount()) << "frame " << frame;
      std::vector<std::uint8_t> core = coreOut.ToBytes();
      core.resize(SlicePayload(engineOut).size(), 0);
      EXPECT_EQ(SlicePayload(engineOut), core) << "frame " << frame;
    }
  }
}

TEST(RealSliceEncoder, PPictureFromAnEmptyBufferIsRefused) {
  std::unique_ptr<SliceDataEncoder> engine = MakeRealSliceEncoder();
  std::vector<std::uint8_t> planes = RenderTestPattern(PatternRequest{0, kWidth, kHeight, LineStandard::k525}, 0);
  const std::uint8_t* y = planes.data();
  const SlicePicture picture{y, y + kWidth * kHeight, y + kWidth * kHeight * 5 / 4, kWidth, kHeight};
  SliceJob job;
  job.idr = false;
  job.width_mbs = kWidth / 16;
  job.height_mbs = kHeight / 16;
  job.reconstruction_buffer = 0;
  job.reference_buffer = 1;
  BitSink out;
  EXPECT_FALSE(engine->Encode(job, picture, out));
  EXPECT_EQ(out.BitCount(), 0u);
}

}  // namespace
}  // namespace sim::tw5864
