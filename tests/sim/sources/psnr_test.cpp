/*
 * Checks the plane comparison and PSNR against hand-computed errors on two 64 x 32 planes, with an
 * optional rectangle left out of the comparison and malformed geometry refused. Every test starts
 * from both planes filled with 100, so any difference comes only from what it writes into B. B's
 * wider stride puts 16 padding bytes after each row; these must never count as picture.
 */
#include "sim/tw5864/sources/psnr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sim::tw5864 {
namespace {

// Two 64 x 32 planes in buffers of different strides, so a stride mix-up shows.
class PlanePairTest : public ::testing::Test {
 protected:
  // A stride of 80 against 64 means that reading B at A's stride would land on the wrong rows, so
  // the comparison has to use each stride separately.
  static constexpr int kWidth = 64, kHeight = 32, kStrideA = 64, kStrideB = 80;

  PlanePairTest() : a_(kStrideA * kHeight, 100), b_(kStrideB * kHeight, 100) {}

  void SetB(int x, int y, int value) { b_[y * kStrideB + x] = static_cast<std::uint8_t>(value); }
  void AddToB(const PixelRect& area, int delta) {
    for (int y = area.y; y < area.y + area.height; ++y) {
      // Writes 100 + delta rather than adding it, so a later call with delta 0 puts the area back
      // to its original value.
      for (int x = area.x; x < area.x + area.width; ++x) SetB(x, y, 100 + delta);
    }
  }
  PlanePair Pair() const { return {a_.data(), kStrideA, b_.data(), kStrideB, kWidth, kHeight}; }

  std::vector<std::uint8_t> a_;
  std::vector<std::uint8_t> b_;
};

TEST_F(PlanePairTest, IdenticalPlanesAreInfinitelyClose) {
  // Columns 64 to 79 of row 3 are padding past the width, so the planes still compare as identical
  // and PSNR is infinite.
  for (int x = kWidth; x < kStrideB; ++x) SetB(x, 3, 0);  // padding is not picture
  const auto psnr = Psnr(Pair());
  ASSERT_TRUE(psnr.has_value());
  EXPECT_TRUE(std::isinf(*psnr));
}

TEST_F(PlanePairTest, KnownErrorsGiveKnownPsnr) {
  // Each pixel is off by one, so MSE is 1 and the expected 48.1308 is 10·log10(255²/1).
  AddToB({0, 0, kWidth, kHeight}, 1);  // MSE 1
  EXPECT_NEAR(*Psnr(Pair()), 48.1308, 1e-3);

  AddToB({0, 0, kWidth, kHeight}, 0);
  // The 32 x 16 corner holds 512 of the 2048 pixels; each is off by 10, giving squared error 51200
  // and MSE 25, so 10·log10(65025/25) ≈ 34.1514.
  AddToB({0, 0, kWidth / 2, kHeight / 2}, -10);  // a quarter off by 10: MSE 25
  EXPECT_NEAR(*Psnr(Pair()), 34.1514, 1e-3);
  const auto difference = ComparePlanes(Pair());
  ASSERT_TRUE(difference.has_value());
  EXPECT_EQ(difference->squaredError, 100u * kWidth * kHeight / 4);
  EXPECT_EQ(difference->comparedPixels, static_cast<std::uint64_t>(kWidth * kHeight));
  EXPECT_EQ(difference->maxAbsDifference, 10);
}

TEST_F(PlanePairTest, ExcludedRectangleIsIgnored) {
  const PixelRect textBand{4, 2, 40, 8};
  // The 40 x 8 band becomes 190, 90 above A; with the band excluded, the 1728 pixels that remain
  // are equal.
  AddToB(textBand, 90);
  EXPECT_TRUE(std::isinf(*Psnr(Pair(), textBand)));
  EXPECT_EQ(ComparePlanes(Pair(), textBand)->comparedPixels,
            static_cast<std::uint64_t>(kWidth * kHeight - 40 * 8));
  // Without the exclusion, 320 pixels off by 90 give MSE about 1265.6, which is roughly 17 dB.
  EXPECT_LT(*Psnr(Pair()), 30.0);
  // A rectangle that reaches one pixel past every edge covers the whole plane, and the result is
  // no value.
  EXPECT_FALSE(Psnr(Pair(), PixelRect{-1, -1, kWidth + 2, kHeight + 2}).has_value());
}

// A stride narrower than the width, a null plane and a zero height are each refused with no value.
TEST_F(PlanePairTest, InvalidGeometryGivesNothing) {
  PlanePair pair = Pair();
  pair.strideB = kWidth - 1;
  EXPECT_FALSE(ComparePlanes(pair).has_value());
  pair = Pair();
  pair.a = nullptr;
  EXPECT_FALSE(Psnr(pair).has_value());
  pair = Pair();
  pair.height = 0;
  EXPECT_FALSE(Psnr(pair).has_value());
}

}  // namespace
}  // namespace sim::tw5864
