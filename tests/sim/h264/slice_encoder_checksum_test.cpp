// The encoder's output is pinned: every bit of the slice data and every reconstructed sample of a
// short sequence (an IDR picture, then P pictures) must stay what this table recorded, for both
// picture sizes, several QPs and contents that reach every coding path. A faster encoder must be
// bit-exact with the one that produced the table.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/tw5864/h264/slice_encoder.h"
#include "tests/sim/h264/synthetic_video.h"

namespace sim::tw5864::h264 {
namespace {

using testing::SyntheticVideo;

constexpr int kPictures = 4;  // IDR, then three P pictures

uint64_t Fnv1a(uint64_t hash, const std::vector<uint8_t>& bytes) {
  for (const uint8_t byte : bytes) {
    hash = (hash ^ byte) * 0x100000001B3ull;
  }
  return hash;
}

struct Sequence {
  int width;
  int height;
  SyntheticVideo::Content content;
  int qp;
  uint64_t bitstream;       // FNV-1a of every picture's slice data, in order
  uint64_t reconstruction;  // FNV-1a of every picture's deblocked reconstruction, in order
};

void EncodeSequence(Sequence& s) {
  SyntheticVideo video(s.width, s.height, s.content);
  ReferenceState reference;
  s.bitstream = 0xCBF29CE484222325ull;
  s.reconstruction = 0xCBF29CE484222325ull;
  for (int index = 0; index < kPictures; ++index) {
    BitWriter out;
    const EncodeParams params{index == 0 ? SliceType::kIdr : SliceType::kP, s.qp};
    ASSERT_EQ(EncodeSliceData(video.Render(index), params, reference, out).status, EncodeStatus::kOk);
    s.bitstream = Fnv1a(s.bitstream, out.ToBytes());
    s.reconstruction = Fnv1a(s.reconstruction, testing::PackI420(reference.Reconstructed()));
  }
}

const char* ContentName(SyntheticVideo::Content content) {
  switch (content) {
    case SyntheticVideo::Content::kMovingBox:
      return "kMovingBox";
    case SyntheticVideo::Content::kNoiseCuts:
      return "kNoiseCuts";
    case SyntheticVideo::Content::kSaturated:
      return "kSaturated";
  }
  return "?";
}

using C = SyntheticVideo::Content;
// Recorded from the encoder before its speed work; a mismatch prints the row as it is now.
const Sequence kRecorded[] = {
#include "tests/sim/h264/slice_encoder_checksums.inc"
};

TEST(SliceEncoderChecksums, OutputAndReconstructionMatchTheRecordedEncoder) {
  for (const Sequence& recorded : kRecorded) {
    Sequence now = recorded;
    EncodeSequence(now);
    const std::string row = [&now] {
      char text[160];
      std::snprintf(text, sizeof(text), "{%d, %d, C::%s, %d, 0x%016" PRIX64 "ull, 0x%016" PRIX64 "ull},",
                    now.width, now.height, ContentName(now.content), now.qp, now.bitstream, now.reconstruction);
      return std::string(text);
    }();
    EXPECT_EQ(now.bitstream, recorded.bitstream) << row;
    EXPECT_EQ(now.reconstruction, recorded.reconstruction) << row;
  }
}

}  // namespace
}  // namespace sim::tw5864::h264
