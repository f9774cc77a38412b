// The software rate control over synthetic picture-size rings.
#include "driver/pipeline/encoder/rate_control.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

#include "driver/pipeline/encoder/picture_size_ring.h"

namespace {

TEST(PictureSizeRingTest, AveragesWhatIsRecordedAndTheLast256OnceFull) {
  auto ring = std::make_unique<PictureSizeRing>();
  // Sizes are recorded in bytes and averaged in bits: 1000 and 3000 bytes average 2000 bytes,
  // which is 16000 bits.
  EXPECT_EQ(AveragePictureBits(*ring), 0u) << "nothing recorded: no adjustment";
  RecordPictureSize(*ring, 1000);
  RecordPictureSize(*ring, 3000);
  EXPECT_EQ(AveragePictureBits(*ring), 16000u);
  // After 302 records the sum is 256 × 500, so the two early sizes have been overwritten, and the
  // write index has wrapped to 302 mod 256 = 46.
  for (int i = 0; i < 300; ++i) RecordPictureSize(*ring, 500);
  EXPECT_EQ(ring->Sum, 256u * 500);
  EXPECT_EQ(ring->WriteIndex, (302u) % 256);
  EXPECT_EQ(AveragePictureBits(*ring), 4000u);
}

struct RateCase {
  const char* name;
  ULONG qp, centre, band;
  ULONG target;
  ULONGLONG average;
  ULONG expected_qp, expected_centre, expected_band;
};

TEST(RateControlTest, OneStepPerPictureWithinTheBand) {
  // With target 100000, an average 1024 bits off leaves everything unchanged and 1025 off moves
  // the QP one step and resets the band counter. At the edge centre − 4 or centre + 4 the QP holds
  // and the counter climbs; at 30 the centre moves one toward the QP and the counter resets,
  // within 16 to 38. An average of 0 never adjusts.
  const RateCase cases[] = {
      {"within the dead band", 26, 26, 5, 100000, 100000 + 1024, 26, 26, 5},
      {"too small: finer", 26, 26, 5, 100000, 100000 - 1025, 25, 26, 0},
      {"too large: coarser", 26, 26, 5, 100000, 100000 + 1025, 27, 26, 0},
      {"lower edge waits", 22, 26, 3, 100000, 10000, 22, 26, 4},
      {"lower edge moves the centre after 30", 22, 26, 30, 100000, 10000, 22, 25, 0},
      {"centre floor 16", 12, 16, 30, 100000, 10000, 12, 16, 0},
      {"upper edge waits", 30, 26, 0, 1000, 90000, 30, 26, 1},
      {"upper edge moves the centre after 30", 30, 26, 30, 1000, 90000, 30, 27, 0},
      {"centre ceiling 38", 42, 38, 30, 1000, 90000, 42, 38, 0},
      {"small average never reads as too large", 26, 26, 0, 0, 1000, 26, 26, 0},
      {"nothing recorded", 26, 26, 0, 100000, 0, 26, 26, 0},
  };
  for (const RateCase& c : cases) {
    // The row number is the case's offset in the array.
    SCOPED_TRACE(::testing::Message() << "row " << (&c - std::data(cases)));
    EncoderStream stream{};
    stream.CurrentQp = c.qp;
    stream.CentreQp = c.centre;
    stream.BandCounter = c.band;
    stream.TargetBitsPerPicture = c.target;
    AdjustQpForTarget(stream, c.average);
    EXPECT_EQ(stream.CurrentQp, c.expected_qp) << c.name;
    EXPECT_EQ(stream.CentreQp, c.expected_centre) << c.name;
    EXPECT_EQ(stream.BandCounter, c.expected_band) << c.name;
  }
}

// 2000 pictures cover the 12 centre moves from 26 to 38, or from 38 to 16, each taking about 30
// pictures at the edge. They also cover the 256 pictures the ring needs to forget the earlier
// sizes after the switch.
TEST(RateControlTest, QpStaysWithinCentrePlusMinus4AndTheCentreWithin16To38) {
  // Pictures far too large for a long time, then far too small: the QP rides the band edge and
  // the centre drifts to its limit and no further.
  auto ring = std::make_unique<PictureSizeRing>();
  EncoderStream stream{};
  stream.CurrentQp = 26;
  stream.CentreQp = 26;
  stream.TargetBitsPerPicture = 20000;
  for (ULONG bytes : {200000u, 100u}) {
    for (int picture = 0; picture < 2000; ++picture) {
      RecordPictureSize(*ring, bytes);
      AdjustQpForTarget(stream, AveragePictureBits(*ring));
      // The lower bound is written as CurrentQp + 4 >= CentreQp so that no unsigned subtraction
      // can wrap.
      ASSERT_LE(stream.CurrentQp, stream.CentreQp + 4) << picture;
      ASSERT_GE(stream.CurrentQp + 4, stream.CentreQp) << picture;
      ASSERT_GE(stream.CentreQp, 16u);
      ASSERT_LE(stream.CentreQp, 38u);
    }
    EXPECT_EQ(stream.CentreQp, bytes > 1000 ? 38u : 16u);
    EXPECT_EQ(stream.CurrentQp, bytes > 1000 ? 42u : 12u);
  }
}

}  // namespace
