/*
 * Checks EncodeSliceData against its own rules. A P picture equal to its reference codes as one
 * skip run. Slice data continues from the writer's current bit and ends byte-aligned. Size falls
 * as QP rises, and the loaded quantisation tables steer both bits and reconstruction. Coding into
 * a separate reconstruction buffer matches coding in place, and rejected input leaves both the
 * writer and the reference untouched. ReferenceState carries each reconstruction forward, so a P
 * encode needs an earlier IDR encode into the state it reads.
 */
#include "sim/tw5864/h264/slice_encoder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "tests/sim/h264/synthetic_video.h"

namespace sim::tw5864::h264 {
namespace {

using testing::SyntheticVideo;

// A P picture equal to its reference has nothing to code: one mb_skip_run covers it.
TEST(SliceEncoder, PictureEqualToItsReferenceIsOneSkipRun) {
  SyntheticVideo video(352, 240, SyntheticVideo::Content::kMovingBox);
  ReferenceState reference;
  BitWriter idr;
  ASSERT_EQ(EncodeSliceData(video.Render(0), EncodeParams{SliceType::kIdr, 26}, reference, idr).status,
            EncodeStatus::kOk);
  const std::vector<uint8_t> reconstruction = testing::PackI420(reference.Reconstructed());
  const uint8_t* planes = reconstruction.data();
  // Views the packed I420 copy as a Picture: Y at 0, U at 352*240 = 84480, V at 84480 + 176*120 =
  // 105600, with unpadded strides 352, 176 and 176.
  const Picture same{planes, planes + 352 * 240, planes + 352 * 240 * 5 / 4, 352, 176, 176, 352, 240};

  BitWriter p;
  const EncodeResult result = EncodeSliceData(same, EncodeParams{SliceType::kP, 26}, reference, p);
  ASSERT_EQ(result.status, EncodeStatus::kOk);
  // 352/16 = 22 columns times 240/16 = 15 rows gives 330 macroblocks, all of them skipped.
  EXPECT_EQ(result.skippedMacroblocks, 22 * 15);
  // mb_skip_run ue(330) is 17 bits, then the stop bit and alignment.
  EXPECT_EQ(result.bits, 24u);
  // Skipped macroblocks copy the reference, so the reconstruction must equal the IDR's byte for
  // byte.
  EXPECT_EQ(testing::PackI420(reference.Reconstructed()), reconstruction);
}

TEST(SliceEncoder, SliceDataContinuesAtTheWritersBitAndEndsAligned) {
  SyntheticVideo video(352, 240, SyntheticVideo::Content::kMovingBox);
  ReferenceState reference;
  BitWriter out;
  // Seventeen one bits make the slice data start at bit 1 of the third byte, not on a byte
  // boundary.
  out.PutBits(0x1FFFF, 17);  // the tail of a slice header
  const EncodeResult result = EncodeSliceData(video.Render(0), EncodeParams{}, reference, out);
  ASSERT_EQ(result.status, EncodeStatus::kOk);
  EXPECT_EQ(out.BitCount(), 17 + result.bits);
  EXPECT_TRUE(out.IsByteAligned());
  // Shifting the first 32-bit word right by 15 keeps its top 17 bits, which must still be the
  // header tail.
  EXPECT_EQ(out.WordAt(0) >> 15, 0x1FFFFu);
  // Default EncodeParams code every macroblock intra, all 22 × 15 of them.
  EXPECT_EQ(result.intraMacroblocks, 22 * 15);
}

TEST(SliceEncoder, OutputShrinksAsQpRises) {
  SyntheticVideo video(352, 240, SyntheticVideo::Content::kMovingBox);
  size_t previousIdr = SIZE_MAX;
  size_t previousP = SIZE_MAX;
  // QP 0, 3, … 51 covers the full range in 18 steps.
  for (int qp = 0; qp <= 51; qp += 3) {
    // A fresh reference for each QP makes every P picture predict from the IDR coded at that same
    // QP.
    ReferenceState reference;
    BitWriter idr;
    BitWriter p;
    const size_t idrBits =
        EncodeSliceData(video.Render(0), EncodeParams{SliceType::kIdr, qp}, reference, idr).bits;
    const size_t pBits = EncodeSliceData(video.Render(1), EncodeParams{SliceType::kP, qp}, reference, p).bits;
    // The IDR size must fall strictly at every step, while the P size may also stay equal.
    EXPECT_LT(idrBits, previousIdr) << "QP " << qp;
    EXPECT_LE(pBits, previousP) << "QP " << qp;
    previousIdr = idrBits;
    previousP = pBits;
  }
}

// The tables the driver loaded decide the quantisation: halved multipliers act like a coarser QP,
// and doubled dequantisation scales change the reconstruction.
TEST(SliceEncoder, LoadedQuantTablesDriveQuantisationAndReconstruction) {
  SyntheticVideo video(352, 240, SyntheticVideo::Content::kMovingBox);
  // Encodes picture 0 with default parameters and the given tables, returning its bit count and
  // storing the packed reconstruction.
  auto encode = [&video](const QuantTables& tables, std::vector<uint8_t>* reconstruction) {
    ReferenceState reference;
    BitWriter out;
    EncodeParams params;
    params.tables = tables;
    const size_t bits = EncodeSliceData(video.Render(0), params, reference, out).bits;
    *reconstruction = testing::PackI420(reference.Reconstructed());
    return bits;
  };
  QuantTables coarse = QuantTables::Standard();
  QuantTables rescaled = QuantTables::Standard();
  for (size_t row = 0; row < QuantTables::kRows; ++row) {
    for (size_t position = 0; position < QuantTables::kPositions; ++position) {
      // Halving the forward multipliers shrinks every level, and integer division rounds down (an
      // odd 5 becomes 2).
      coarse.forward[row][position] = static_cast<uint16_t>(coarse.forward[row][position] / 2);
      // Doubling only the dequantisation scales leaves the levels alone, so the test below
      // compares reconstructions, not bits.
      rescaled.dequant[row][position] = static_cast<uint16_t>(rescaled.dequant[row][position] * 2);
    }
  }
  std::vector<uint8_t> standardPicture;
  std::vector<uint8_t> coarsePicture;
  std::vector<uint8_t> rescaledPicture;
  const size_t standardBits = encode(QuantTables::Standard(), &standardPicture);
  EXPECT_LT(encode(coarse, &coarsePicture), standardBits);
  encode(rescaled, &rescaledPicture);
  EXPECT_NE(rescaledPicture, standardPicture);
}

// An engine coding into another buffer than its reference (two taken in turn, now and then a
// third) writes the bits and reconstruction of coding in place, whatever the buffer held before.
TEST(SliceEncoder, CodingIntoOtherBuffersGivesTheInPlaceResult) {
  // Entry i names the buffer picture i is reconstructed into; picture i reads the buffer named by
  // entry i-1. For example, picture 4 reads buffer 1 and writes buffer 2.
  constexpr int kReconstructionBuffer[] = {0, 1, 0, 1, 2, 0, 1, 0, 1, 2, 1, 0};
  // Picture 7 restarts with an IDR, whose coding ignores the reference.
  constexpr int kIdrAt = 7;
  for (const auto content : {SyntheticVideo::Content::kMovingBox, SyntheticVideo::Content::kNoiseCuts}) {
    for (const int qp : {18, 34}) {
      SyntheticVideo video(176, 144, content);
      ReferenceState inPlace;
      // The three buffers start empty and are later reused while still holding older pictures.
      ReferenceState buffers[3];
      for (int index = 0; index < static_cast<int>(std::size(kReconstructionBuffer)); ++index) {
        SCOPED_TRACE(::testing::Message() << "content " << static_cast<int>(content) << " QP " << qp << " picture "
                                          << index);
        const Picture source = video.Render(index);
        const EncodeParams params{index == 0 || index == kIdrAt ? SliceType::kIdr : SliceType::kP, qp};
        BitWriter expected;
        ASSERT_EQ(EncodeSliceData(source, params, inPlace, expected).status, EncodeStatus::kOk);
        // Picture 0 is an IDR, so it reads and writes buffer 0.
        const ReferenceState& reference = buffers[kReconstructionBuffer[index == 0 ? 0 : index - 1]];
        ReferenceState& reconstruction = buffers[kReconstructionBuffer[index]];
        BitWriter out;
        // The five-argument form reads `reference` and writes `reconstruction` instead of
        // overwriting one state.
        ASSERT_EQ(EncodeSliceData(source, params, reference, reconstruction, out).status, EncodeStatus::kOk);
        EXPECT_EQ(out.ToBytes(), expected.ToBytes());
        // ASSERT rather than EXPECT, because the next picture's reference is this reconstruction.
        ASSERT_EQ(testing::PackI420(reconstruction.Reconstructed()), testing::PackI420(inPlace.Reconstructed()));
      }
    }
  }
}

TEST(SliceEncoder, BadInputWritesNothingAndKeepsTheReference) {
  SyntheticVideo video(352, 240, SyntheticVideo::Content::kMovingBox);
  const Picture good = video.Render(0);
  ReferenceState reference;
  BitWriter out;

  // A P slice before any IDR has nothing to predict from.
  EXPECT_EQ(EncodeSliceData(good, EncodeParams{SliceType::kP, 26}, reference, out).status,
            EncodeStatus::kNoReference);
  ASSERT_EQ(EncodeSliceData(good, EncodeParams{}, reference, out).status, EncodeStatus::kOk);
  const size_t bitsAfterIdr = out.BitCount();
  const std::vector<uint8_t> reconstruction = testing::PackI420(reference.Reconstructed());

  Picture oddWidth = good;
  // 348 is not a multiple of 16.
  oddWidth.width = 344 + 4;
  Picture noChroma = good;
  noChroma.v = nullptr;
  Picture shortStride = good;
  // 100 bytes is shorter than a chroma row of 352/2 = 176 samples.
  shortStride.strideU = 100;
  SyntheticVideo smaller(176, 144, SyntheticVideo::Content::kMovingBox);
  struct Case {
    Picture picture;
    EncodeParams params;
    EncodeStatus expected;
  };
  const Case cases[] = {
      {oddWidth, EncodeParams{SliceType::kIdr, 26}, EncodeStatus::kInvalidPicture},
      {noChroma, EncodeParams{SliceType::kIdr, 26}, EncodeStatus::kInvalidPicture},
      {shortStride, EncodeParams{SliceType::kIdr, 26}, EncodeStatus::kInvalidPicture},
      {good, EncodeParams{SliceType::kP, 52}, EncodeStatus::kInvalidQp},
      {good, EncodeParams{SliceType::kIdr, -1}, EncodeStatus::kInvalidQp},
      {smaller.Render(0), EncodeParams{SliceType::kP, 26}, EncodeStatus::kReferenceMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << (&c - std::data(cases)));
    EXPECT_EQ(EncodeSliceData(c.picture, c.params, reference, out).status, c.expected)
        << ToString(c.expected);
  }
  // No rejected call wrote a bit or touched the reference.
  EXPECT_EQ(out.BitCount(), bitsAfterIdr);
  EXPECT_EQ(testing::PackI420(reference.Reconstructed()), reconstruction);

  // Reset drops the reference, so a P slice is refused again.
  reference.Reset();
  EXPECT_EQ(EncodeSliceData(good, EncodeParams{SliceType::kP, 26}, reference, out).status,
            EncodeStatus::kNoReference);
}

}  // namespace
}  // namespace sim::tw5864::h264
