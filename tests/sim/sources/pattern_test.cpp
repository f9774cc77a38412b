/*
 * Tests RenderTestPattern, which draws the test picture for an input, frame, size and line
 * standard, either into a new packed I420 vector or into caller planes with their own strides. The
 * tests check that output repeats exactly, that strided rendering matches packed output, and that
 * inputs and frames differ. They also check the chroma under the code band and in the moving box,
 * that bad requests are refused without writing, and how the layout scales. The PSNR helper,
 * BurnedCodeBand and MotionRegion locate the regions checked.
 */
#include "sim/tw5864/sources/pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "sim/tw5864/sources/burned_code.h"
#include "sim/tw5864/sources/motion.h"
#include "sim/tw5864/sources/psnr.h"
#include "tests/sim/sources/test_support.h"

namespace sim::tw5864 {
namespace {

using testing::HalveByBoxFilter;
using testing::LumaOf;

// The packed vector must be I420FrameSize long, which is luma plus two quarter-size chroma planes:
// 352x288 gives 101376 + 2 * 25344 = 152064 bytes.
TEST(TestPattern, SameArgumentsGiveSameBytesAtEveryListedSize) {
  for (const testing::Size size : testing::kListedSizes) {
    for (const LineStandard standard : {LineStandard::k525, LineStandard::k625}) {
      const PatternRequest request{5, size.width, size.height, standard};
      const std::vector<std::uint8_t> first = RenderTestPattern(request, 1234);
      ASSERT_EQ(first.size(), I420FrameSize(size.width, size.height));
      EXPECT_EQ(first, RenderTestPattern(request, 1234)) << size.width << "x" << size.height;
    }
  }
}

// The model renders into DMA buffers with their own strides: the picture must be the packed one
// row for row, and the padding past each row must stay as it was.
TEST(TestPattern, RendersIntoStridedPlanesWithoutTouchingPadding) {
  const PatternRequest request{3, 352, 288, LineStandard::k625};
  // Strides wider than the rows (400 against 352, 200 against 176) leave 48 and 24 padding bytes
  // per row, all preset to 0xAB so that any stray write shows.
  const int lumaStride = 400, chromaStride = 200;
  std::vector<std::uint8_t> y(static_cast<std::size_t>(lumaStride) * 288, 0xAB);
  std::vector<std::uint8_t> cb(static_cast<std::size_t>(chromaStride) * 144, 0xAB);
  std::vector<std::uint8_t> cr(cb.size(), 0xAB);
  ASSERT_EQ(RenderTestPattern(
                request, 77,
                {{y.data(), lumaStride}, {cb.data(), chromaStride}, {cr.data(), chromaStride}}),
            PatternStatus::kOk);

  // The packed render of the same request and frame is the reference; its rows are read 352 bytes
  // apart for luma and 176 for chroma.
  std::vector<std::uint8_t> packed = RenderTestPattern(request, 77);
  const I420Planes expected = PackedI420Planes(packed.data(), 352, 288);
  for (int row = 0; row < 288; ++row) {
    const std::uint8_t* got = &y[static_cast<std::size_t>(row) * lumaStride];
    ASSERT_EQ(0, std::memcmp(got, expected.y.data + row * 352, 352)) << "luma row " << row;
    for (int x = 352; x < lumaStride; ++x) ASSERT_EQ(got[x], 0xAB) << "luma padding " << row;
  }
  for (int row = 0; row < 144; ++row) {
    const std::uint8_t* gotCb = &cb[static_cast<std::size_t>(row) * chromaStride];
    const std::uint8_t* gotCr = &cr[static_cast<std::size_t>(row) * chromaStride];
    ASSERT_EQ(0, std::memcmp(gotCb, expected.cb.data + row * 176, 176)) << "cb row " << row;
    ASSERT_EQ(0, std::memcmp(gotCr, expected.cr.data + row * 176, 176)) << "cr row " << row;
    for (int x = 176; x < chromaStride; ++x) {
      ASSERT_EQ(gotCb[x], 0xAB);
      ASSERT_EQ(gotCr[x], 0xAB);
    }
  }
}

// Each input's frame 0 is compared with every earlier input's, so every pair of inputs is checked
// once.
TEST(TestPattern, EveryInputAndEveryFrameLooksDifferent) {
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int input = 0; input < kSourceInputCount; ++input) {
    pictures.push_back(RenderTestPattern({input, 352, 240, LineStandard::k525}, 0));
    for (int other = 0; other < input; ++other) {
      EXPECT_NE(pictures[other], pictures[input]) << "inputs " << other << " and " << input;
    }
  }

  // Not only the code: the picture above the code band changes from frame to frame.
  const PatternRequest request{0, 704, 480, LineStandard::k525};
  const auto band = BurnedCodeBand(704, 480);
  // Each listed frame is compared with the frame before it; for 0xFFFFFFFF that pair is the last
  // two counter values.
  for (std::uint32_t frame : {1u, 2u, 155u, 156u, 157u, 1000u, 0xFFFFFFFFu}) {
    const auto before = RenderTestPattern(request, frame - 1);
    const auto after = RenderTestPattern(request, frame);
    // Only the rows above the band are compared (height band.y), so a change in the code alone
    // cannot bring the result under 60.
    const auto psnr = Psnr({before.data(), 704, after.data(), 704, 704, band.y});
    ASSERT_TRUE(psnr.has_value());
    EXPECT_LT(*psnr, 60.0) << "frame " << frame;
  }
}

// Chroma follows the luma layout at every size: neutral under the code band, so the code reads
// the same in any colour space, and orange inside the moving box.
TEST(TestPattern, ChromaFollowsTheLumaLayout) {
  for (const testing::Size size : testing::kListedSizes) {
    const PatternRequest request{4, size.width, size.height, LineStandard::k625};
    auto picture = RenderTestPattern(request, 50);
    const I420Planes planes = PackedI420Planes(picture.data(), size.width, size.height);
    const PixelRect band = BurnedCodeBand(size.width, size.height);
    // Luma coordinates are halved into chroma, rounding the top-left up and the bottom-right down,
    // so only chroma samples lying wholly under the band are checked. For example, band.y = 5
    // starts at chroma row 3.
    for (int y = (band.y + 1) / 2; y < (band.y + band.height) / 2; ++y) {
      for (int x = (band.x + 1) / 2; x < (band.x + band.width) / 2; ++x) {
        ASSERT_EQ(planes.cb.data[y * planes.cb.stride + x], 128)
            << size.width << "x" << size.height;
        ASSERT_EQ(planes.cr.data[y * planes.cr.stride + x], 128)
            << size.width << "x" << size.height;
      }
    }
    const PixelRect box =
        MotionRegion(request.input, 50, request.standard, size.width, size.height);
    // The centre of the box in luma, halved into chroma coordinates. Both chroma planes are
    // indexed with the cb stride, since in the packed picture they share one layout.
    const int centre =
        (box.y + box.height / 2) / 2 * planes.cb.stride + (box.x + box.width / 2) / 2;
    EXPECT_LT(planes.cb.data[centre], 80) << size.width << "x" << size.height;
    EXPECT_GT(planes.cr.data[centre], 170) << size.width << "x" << size.height;
  }
}

TEST(TestPattern, BadRequestsAreRefusedAndWriteNothing) {
  struct Case {
    PatternRequest request;
    PatternStatus status;
  };
  // Inputs -1 and 16, odd width 703 and odd height 241, and the sizes 14, 722 and 578 outside the
  // accepted range are each expected to give their own status.
  const Case cases[] = {
      {{-1, 704, 480, LineStandard::k525}, PatternStatus::kInputOutOfRange},
      {{16, 704, 480, LineStandard::k525}, PatternStatus::kInputOutOfRange},
      {{0, 703, 480, LineStandard::k525}, PatternStatus::kSizeNotEven},
      {{0, 704, 241, LineStandard::k525}, PatternStatus::kSizeNotEven},
      {{0, 14, 480, LineStandard::k525}, PatternStatus::kSizeOutOfRange},
      {{0, 722, 480, LineStandard::k525}, PatternStatus::kSizeOutOfRange},
      {{0, 704, 578, LineStandard::k625}, PatternStatus::kSizeOutOfRange},
  };
  // The buffer is sized for 722x578 and filled with 0x5A. The requests are rendered into 720x576
  // planes laid over it, and the final loop checks that no refused render changed a byte.
  std::vector<std::uint8_t> buffer(I420FrameSize(722, 578), 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << (&c - std::data(cases)));
    EXPECT_EQ(CheckPatternRequest(c.request), c.status);
    EXPECT_EQ(RenderTestPattern(c.request, 0, PackedI420Planes(buffer.data(), 720, 576)), c.status);
    EXPECT_TRUE(RenderTestPattern(c.request, 0).empty());
    EXPECT_FALSE(Describe(c.status).empty());
  }
  const PatternRequest good{0, 704, 480, LineStandard::k525};
  I420Planes narrow = PackedI420Planes(buffer.data(), 704, 480);
  // A chroma stride of 351 is shorter than the 352-sample chroma row of a 704-wide picture.
  narrow.cb.stride = 351;
  EXPECT_EQ(RenderTestPattern(good, 0, narrow), PatternStatus::kBadDestination);
  I420Planes missing = PackedI420Planes(buffer.data(), 704, 480);
  missing.cr.data = nullptr;
  EXPECT_EQ(RenderTestPattern(good, 0, missing), PatternStatus::kBadDestination);
  for (std::uint8_t sample : buffer) ASSERT_EQ(sample, 0x5A);

  // A 16x16 request is accepted and gives 256 luma bytes plus two 64-byte chroma planes, 384 bytes
  // in all.
  EXPECT_EQ(RenderTestPattern({0, 16, 16, LineStandard::k625}, 9).size(), 384u);
}

// The layout scales with the picture: a full-size picture shrunk by a box filter is close to
// the same picture generated at half size. The code band is left out: its cell edges fall on
// half pixels at one of the two sizes, and the code itself is read back in its own tests.
TEST(TestPattern, HalfSizePictureMatchesAShrunkFullSizeOne) {
  // For each standard, the full active height at width 704 is compared with width 352 at half that
  // height. Psnr leaves out the half-size code band, and a result above 33 counts as close.
  for (const LineStandard standard : {LineStandard::k525, LineStandard::k625}) {
    const int height = ActiveHeight(standard);
    for (std::uint32_t frame : {10u, 321u}) {
      const auto full = RenderTestPattern({6, 704, height, standard}, frame);
      const auto half = RenderTestPattern({6, 352, height / 2, standard}, frame);
      const auto shrunk = HalveByBoxFilter(LumaOf(full, 704, height), 704, height);
      const auto psnr = Psnr({shrunk.data(), 352, half.data(), 352, 352, height / 2},
                             BurnedCodeBand(352, height / 2));
      ASSERT_TRUE(psnr.has_value());
      EXPECT_GT(*psnr, 33.0) << "frame " << frame;
    }
  }
}

}  // namespace
}  // namespace sim::tw5864
