// The preview size table: what a requested size becomes on each line standard.
#include "driver/pipeline/preview/preview_sizes.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct SizeCase {
  ULONG Width;
  ULONG Height;
  bool Lines525;
  ULONG ExpectedWidth;
  ULONG ExpectedHeight;

  friend void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.Width << "x" << c.Height << (c.Lines525 ? " on 525 lines" : " on 625 lines");
  }
};

class PreviewSizeTableTest : public testing::TestWithParam<SizeCase> {};

TEST_P(PreviewSizeTableTest, MapsTheRequestOntoAnEngineSize) {
  const SizeCase& c = GetParam();
  const ULONG requested = 0x08000000 | (c.Width << 12) | c.Height;  // as a setter marks it
  const PreviewSize size = TW5864_MapPreviewSize(requested, c.Lines525);
  EXPECT_EQ(size.Width, c.ExpectedWidth);
  EXPECT_EQ(size.Height, c.ExpectedHeight);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PreviewSizeTableTest,
                         testing::Values(SizeCase{704, 576, true, 704, 480},   // a 625-line frame on 525 lines
                                         SizeCase{640, 480, true, 352, 240},   // not a size of the engine
                                         SizeCase{704, 480, false, 704, 576},
                                         SizeCase{704, 288, true, 704, 240},
                                         SizeCase{704, 240, false, 704, 288},
                                         SizeCase{704, 100, false, 352, 288},  // full width, odd height
                                         SizeCase{352, 288, true, 352, 240},
                                         SizeCase{176, 144, false, 352, 288},
                                         SizeCase{0, 0, true, 352, 240}));

}  // namespace
