/*
 * Tests the code burned into each test-pattern picture. BurnedCodeFor gives the expected code for
 * an input and a frame, ReadBurnedCode recovers it from a luma plane, and BurnedCodeBand gives
 * where it lies. Each test renders pictures with RenderTestPattern, may change the luma (noise, a
 * YV12 layout, box-filter halving, an inverted cell), and then expects either the expected code or
 * no value at all.
 */
#include "sim/tw5864/sources/burned_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "sim/tw5864/sources/motion.h"
#include "sim/tw5864/sources/pattern.h"
#include "tests/sim/sources/test_support.h"

namespace sim::tw5864 {
namespace {

using testing::HalveByBoxFilter;
using testing::LumaOf;

// One picture to render and read back: the input, the frame counter, the size and the line
// standard.
struct CodeCase {
  int input;
  std::uint32_t frame;
  int width;
  int height;
  LineStandard standard;
};

// Renders the whole I420 picture but returns only its luma plane, because the code is read from
// luma alone.
std::vector<std::uint8_t> LumaOfPattern(const CodeCase& c) {
  return LumaOf(RenderTestPattern({c.input, c.width, c.height, c.standard}, c.frame), c.width,
                c.height);
}

// The fixed cases pair the counter's wrap and extreme frame values with mixed sizes. Each listed
// size then gets four inputs at frame 0xFFFFE + input, so most of them pass 0x100000: input 5
// gives 0x100003, and input 0 stays at 0xFFFFE.
std::vector<CodeCase> RoundTripCases() {
  std::vector<CodeCase> cases{
      {0, 0, 704, 480, LineStandard::k525},
      {15, 0xFFFFF, 704, 576, LineStandard::k625},  // last frame before the counter wraps
      {9, 0x100000, 352, 240, LineStandard::k525},  // first frame after it: reads as 0
      {1, 0x100001, 352, 288, LineStandard::k625},
      {7, 0xFFFFFFFF, 704, 240, LineStandard::k525},
      {8, 0xAAAAA, 704, 288, LineStandard::k625},
      {12, 0x55555, 720, 480, LineStandard::k525},
      {3, 123456, 720, 576, LineStandard::k625},
      {4, 99, 704, 480, LineStandard::k625},  // sizes need not match the standard
      {14, 2, 352, 288, LineStandard::k525},
  };
  for (const testing::Size size : testing::kListedSizes) {
    for (int input : {0, 5, 10, 15}) {
      cases.push_back({input, 0xFFFFEu + input, size.width, size.height, LineStandard::k525});
    }
  }
  return cases;
}

TEST(BurnedCode, RoundTripsAtEveryListedSize) {
  for (const CodeCase& c : RoundTripCases()) {
    const auto luma = LumaOfPattern(c);
    const auto code = ReadBurnedCode(luma.data(), c.width, c.width, c.height);
    ASSERT_TRUE(code.has_value()) << c.width << "x" << c.height << " frame " << c.frame;
    EXPECT_EQ(*code, BurnedCodeFor(c.input, c.frame)) << c.width << "x" << c.height;
  }
}

// For each listed size the band must lie in the lower half of the picture, inside the picture, and
// clear of the motion area under both standards, so the moving box never draws over the code.
TEST(BurnedCode, LiesInTheLowerPartClearOfTheMotion) {
  for (const testing::Size size : testing::kListedSizes) {
    const PixelRect band = BurnedCodeBand(size.width, size.height);
    EXPECT_GE(band.y, size.height / 2);
    EXPECT_LE(band.y + band.height, size.height);
    EXPECT_GE(band.x, 0);
    EXPECT_LE(band.x + band.width, size.width);
    for (const LineStandard standard : {LineStandard::k525, LineStandard::k625}) {
      EXPECT_FALSE(band.Intersects(MotionArea(standard, size.width, size.height)));
    }
  }
}

// Three cases with different inputs, sizes and standards; 0xFFFFF is the last frame before the
// wrap. Each picture gets noise of amplitude 20 before it is read.
TEST(BurnedCode, SurvivesNoiseOfTwentyLevels) {
  for (const CodeCase& c : {CodeCase{2, 0xFFFFF, 704, 480, LineStandard::k525},
                            CodeCase{13, 4242, 352, 240, LineStandard::k525},
                            CodeCase{6, 0x80000, 704, 288, LineStandard::k625}}) {
    SCOPED_TRACE(::testing::Message() << "input " << c.input << " frame " << c.frame);
    auto luma = LumaOfPattern(c);
    testing::AddUniformNoise(luma, 20, c.frame);
    EXPECT_EQ(ReadBurnedCode(luma.data(), c.width, c.width, c.height),
              BurnedCodeFor(c.input, c.frame));
  }
}

// The YV12 copy is built by hand: 337920 luma bytes (704*480) first, then Cr at offset 337920 and
// Cb at 422400, each 84480 bytes (352*240). Only the chroma moves, so reading from the start of
// the buffer must still give the code.
TEST(BurnedCode, SurvivesConversionToYv12) {
  const CodeCase c{11, 31337, 704, 480, LineStandard::k525};
  auto i420 = RenderTestPattern({c.input, c.width, c.height, c.standard}, c.frame);
  // YV12 keeps luma first and swaps the chroma planes; read the luma back out of the YV12 copy.
  std::vector<std::uint8_t> yv12(i420.size());
  const I420Planes source = PackedI420Planes(i420.data(), 704, 480);
  const std::size_t lumaBytes = 704 * 480, chromaBytes = 352 * 240;
  std::memcpy(yv12.data(), source.y.data, lumaBytes);
  std::memcpy(yv12.data() + lumaBytes, source.cr.data, chromaBytes);
  std::memcpy(yv12.data() + lumaBytes + chromaBytes, source.cb.data, chromaBytes);
  EXPECT_EQ(ReadBurnedCode(yv12.data(), 704, 704, 480), BurnedCodeFor(c.input, c.frame));
}

// The half-size preview of a full-size source: the code must read the same as in a picture
// generated at half size directly.
TEST(BurnedCode, SurvivesABoxFilterDownscale) {
  for (const CodeCase& c : {CodeCase{4, 0xFFFFF, 704, 480, LineStandard::k525},
                            CodeCase{10, 777, 704, 576, LineStandard::k625}}) {
    SCOPED_TRACE(::testing::Message() << "input " << c.input << " frame " << c.frame);
    const auto shrunk = HalveByBoxFilter(LumaOfPattern(c), c.width, c.height);
    // Renders the same input and frame directly at the halved size, 352x240 or 352x288, for the
    // second read.
    const auto direct = LumaOfPattern({c.input, c.frame, c.width / 2, c.height / 2, c.standard});
    const auto expected = BurnedCodeFor(c.input, c.frame);
    EXPECT_EQ(ReadBurnedCode(shrunk.data(), c.width / 2, c.width / 2, c.height / 2), expected);
    EXPECT_EQ(ReadBurnedCode(direct.data(), c.width / 2, c.width / 2, c.height / 2), expected);
  }
}

// Three kinds of failure must give no value: a valid code with one cell inverted, pictures with no
// code in them (flat grey 128 and black 16), and bad arguments (a null plane, and 703 or 0 in
// place of 704).
TEST(BurnedCode, DamagedOrMissingCodeReadsAsNothing) {
  const CodeCase c{5, 0x12345, 704, 480, LineStandard::k525};
  const PixelRect band = BurnedCodeBand(704, 480);
  // The band is divided into 18 columns and 2 rows. The loop below inverts column 5 of the top
  // row, leaving 2 pixels on each side, so the change stays inside that one cell.
  const int cellWidth = band.width / 18, cellHeight = band.height / 2;

  auto flipped = LumaOfPattern(c);  // one data cell inverted: the check must catch it
  for (int y = band.y; y < band.y + cellHeight; ++y) {
    for (int x = band.x + 5 * cellWidth + 2; x < band.x + 6 * cellWidth - 2; ++x) {
      std::uint8_t& sample = flipped[static_cast<std::size_t>(y) * 704 + x];
      // 251 - sample mirrors each level about 125.5, so dark turns light and light turns dark: 16
      // becomes 235.
      sample = static_cast<std::uint8_t>(251 - sample);
    }
  }
  EXPECT_FALSE(ReadBurnedCode(flipped.data(), 704, 704, 480).has_value());

  const std::vector<std::uint8_t> flat(704 * 480, 128);
  EXPECT_FALSE(ReadBurnedCode(flat.data(), 704, 704, 480).has_value());
  const std::vector<std::uint8_t> black(704 * 480, 16);
  EXPECT_FALSE(ReadBurnedCode(black.data(), 704, 704, 480).has_value());

  const auto good = LumaOfPattern(c);
  EXPECT_FALSE(ReadBurnedCode(nullptr, 704, 704, 480).has_value());
  EXPECT_FALSE(ReadBurnedCode(good.data(), 703, 704, 480).has_value());
  EXPECT_FALSE(ReadBurnedCode(good.data(), 704, 0, 480).has_value());
}

}  // namespace
}  // namespace sim::tw5864
