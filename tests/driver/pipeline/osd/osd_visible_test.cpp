// End to end: text the driver renders becomes visible on the pictures the card encodes.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "driver/hw/register_access.h"
#include "tests/driver/pipeline/osd/osd_test_support.h"
#include "tests/sim/model/capturing_slice_encoder.h"

namespace osd_testing {
namespace {

using sim::tw5864::testing::CapturedPicture;
using sim::tw5864::testing::CapturingSliceEncoder;
using Pixel = std::pair<int, int>;

constexpr int kLeft = 16;  // the overlay's left margin
constexpr int kTop = 16;   // line 0 starts one row unit down

// Where "text" should light pixels, from the fonts and the bitmap format alone: the large font
// is 12 columns per character, the small one 6; strip byte p is column p XOR 2.
std::set<Pixel> FontPixels(const char* text, ULONG pass) {
  std::set<Pixel> lit;
  for (int n = 0; text[n] != 0; ++n) {
    const auto code = static_cast<UCHAR>(text[n]);
    if (pass == kOsdPassMain) {
      const UCHAR* glyph = TW5864_OsdLargeGlyph(code);
      for (int s = 0; s < 3; ++s) {
        for (int b = 0; b < 12; ++b) {
          for (int r = 0; r < 8; ++r) {
            if (glyph[12 * s + b] >> r & 1) lit.insert({kLeft + ((12 * n + b) ^ 2), kTop + 8 * s + r});
          }
        }
      }
    } else {
      const UCHAR* glyph = TW5864_OsdSmallGlyph(code);
      for (int s = 0; s < 2; ++s) {
        for (int c = 0; c < 6; ++c) {
          for (int r = 0; r < 8; ++r) {
            if (glyph[8 * s + (c ^ 2)] >> r & 1) lit.insert({kLeft + 6 * n + c, kTop + 8 * s + r});
          }
        }
      }
    }
  }
  return lit;
}

class OsdVisibleTest : public OsdCardTest {
 protected:
  void SetUp() override {
    OsdCardTest::SetUp();
    captured_ = std::make_shared<CapturedPicture>();
    card_->SetSliceEncoder(std::make_unique<CapturingSliceEncoder>(captured_));
  }

  // One picture of `input` through the H.264 engine, programmed as the scheduler does.
  CapturedPicture Encode(ULONG input, ULONG pass) {
    const bool secondary = pass == kOsdPassSecondary;
    sim::tw5864::testing::StartIdrEncode([this](ULONG o, ULONG v) { TW5864_WriteRegister(device_, o, v); },
                                         static_cast<int>(input), secondary ? 352 : 704, secondary ? 240 : 480,
                                         secondary);
    RunFor(5 * sim::kTicksPerMillisecond);  // the engine finishes before the next start
    return *captured_;
  }

  std::shared_ptr<CapturedPicture> captured_;
};

TEST_F(OsdVisibleTest, RenderedTextLightsExactlyItsFontPixelsOnBothStreams) {
  SetLine(1, 0, "12:34");
  Render(1);
  ASSERT_EQ(card_->misprogramming_count(), 0u);
  const CapturedPicture main_text = Encode(1, kOsdPassMain);
  const CapturedPicture secondary_text = Encode(1, kOsdPassSecondary);
  SetLine(1, 0, " ");
  Render(1);
  const CapturedPicture main_plain = Encode(1, kOsdPassMain);
  const CapturedPicture secondary_plain = Encode(1, kOsdPassSecondary);

  const std::pair<const CapturedPicture*, const CapturedPicture*> pictures[] = {{&main_text, &main_plain},
                                                                              {&secondary_text, &secondary_plain}};
  for (ULONG pass : {kOsdPassMain, kOsdPassSecondary}) {
    SCOPED_TRACE(pass == kOsdPassMain ? "main stream" : "secondary stream");
    const CapturedPicture& text = *pictures[pass].first;
    const CapturedPicture& plain = *pictures[pass].second;
    ASSERT_EQ(text.width, pass == kOsdPassMain ? 704 : 352);
    const std::set<Pixel> lit = FontPixels("12:34", pass);
    ASSERT_GT(lit.size(), 40u);
    int wrong = 0;
    for (int y = 0; y < text.height; ++y) {
      for (int x = 0; x < text.width; ++x) {
        const bool expected_lit = lit.count({x, y}) != 0;
        const std::uint8_t want = expected_lit ? sim::tw5864::kOsdLitLuma : plain.Luma(x, y);
        if (text.Luma(x, y) != want && ++wrong <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << int{text.Luma(x, y)} << ", expected " << int{want};
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace osd_testing
