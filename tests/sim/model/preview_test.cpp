// The preview engine programmed as the driver's video start does it: pictures of the sources at
// the programmed size land in each input's two buffers in turn, with completion and buffer bits.

#include <gtest/gtest.h>

#include <cstring>

#include "sim/tw5864/sources/burned_code.h"
#include "sim/tw5864/sources/pattern.h"
#include "tests/sim/model/card_fixture.h"
#include "tests/sim/model/card_programming.h"
#include "tests/sim/model/driver_steps.h"

namespace sim::tw5864::testing {
namespace {

// Ten of these are allocated; input c uses buffers_[2c] and buffers_[2c + 1].
constexpr std::size_t kFrameBufferBytes = 622080;  // one 720 x 576 4:2:0 picture

struct PreviewCase {
  const char* name;
  LineStandard standard;
  std::array<int, 4> widths;
  std::array<PictureSize, 4> expected;
};

class PreviewTest : public CardTest, public ::testing::WithParamInterface<PreviewCase> {
 protected:
  // Follows the driver's start order: disable and wait for status 0, clear registers, set sizes
  // and standard, and load the schedule. Then come DMA, buffer addresses and the enable, waiting
  // for status 0xF.
  void ProgramPreview(LineStandard standard, const std::array<int, 4>& widths) {
    DriverSteps driver({[this](std::uint32_t o) { return Read(o); },
                        [this](std::uint32_t o, std::uint32_t v) { Write(o, v); }});
    // Reset.
    Write(reg::kPreviewEnable, 0);
    Write(reg::kPreviewHalfWidth, 0);
    ASSERT_TRUE(driver.Poll(reg::kPreviewStatus, 0xFFFFFFFF, 0));
    for (std::uint32_t offset : {0xC200u, 0xC204u, 0xC208u, 0xC20Cu, 0xC020u, 0xC024u, 0xC02Cu, 0x18044u, 0x18040u,
                                 0xC014u, 0xC018u}) {
      Write(offset, 0);
    }
    // Sizes.
    Write(0xC00C, 0);
    for (int k = 0; k < 4; ++k) {
      const std::uint32_t bit = 1u << k;
      // For each input, 704 clears the half-width bit and both scale bits at 2k. 352 sets half
      // width with scale 3, and any other width sets half width with scale 1.
      if (widths[k] == 704) {
        Write(reg::kPreviewHalfWidth, Read(reg::kPreviewHalfWidth) & ~bit);
        Write(reg::kPreviewScaleLow, Read(reg::kPreviewScaleLow) & ~(3u << (2 * k)));
      } else {
        Write(reg::kPreviewHalfWidth, Read(reg::kPreviewHalfWidth) | bit);
        Write(reg::kPreviewScaleLow, Read(reg::kPreviewScaleLow) | ((widths[k] == 352 ? 3u : 1u) << (2 * k)));
      }
    }
    // Both standard registers take the same value.
    const std::uint32_t standard_value = standard == LineStandard::k525 ? 0x3BD : 0x318;
    Write(reg::kPreviewStandard, standard_value);
    Write(reg::kPreviewStandardB, standard_value);
    if (standard == LineStandard::k525) Write(reg::kPreviewSize, Read(reg::kPreviewSize) | 0x1000);
    LoadSchedule([this](std::uint32_t o) { return Read(o); }, [this](std::uint32_t o, std::uint32_t v) { Write(o, v); },
                 reg::kPreviewHold, reg::kPreviewSlotInputs, reg::kPreviewMaskFirst, kFourInputPreviewSlots,
                 kFourInputPreviewMasks);
    for (int v = 0; v < 4; ++v) {
      // 704 sets 2 at bit 2v, 352 sets bit v + 8, and other widths set 1 at bit 2v plus bit v + 8;
      // 176 on input 2 gives 0x10 | 0x400.
      const std::uint32_t bits = widths[v] == 704 ? (2u << (2 * v)) : (widths[v] == 352 ? (1u << (v + 8)) : ((1u << (2 * v)) | (1u << (v + 8))));
      Write(reg::kPreviewSize, Read(reg::kPreviewSize) | bits);
    }
    Write(reg::kPreviewDmaEnable, Read(reg::kPreviewDmaEnable) | 1);
    for (int c = 0; c < 4; ++c) {
      // Each input's pair of address registers sits 8 bytes after the previous input's.
      Write(reg::kPreviewBufferFirst + 8 * c, buffers_[2 * c]->physical());
      Write(reg::kPreviewBufferSecond + 8 * c, buffers_[2 * c + 1]->physical());
    }
    Write(reg::kPreviewEnable, 0xF);
    ASSERT_TRUE(driver.Poll(reg::kPreviewStatus, 0xFFFFFFFF, 0xF));
  }
};

TEST_P(PreviewTest, PicturesLandInBothBuffersInTurnAtTheProgrammedSize) {
  const PreviewCase& c = GetParam();
  Plug(BoardConfig::FourInput(c.standard));
  for (int i = 0; i < 10; ++i) Allocate(kFrameBufferBytes);
  ProgramPreview(c.standard, c.widths);
  // 0xFF77 includes the 0x10 class checked below.
  Write(reg::kInterruptEnable, 0xFF77);

  std::array<std::uint32_t, 4> last_frame{};
  for (std::uint64_t delivery = 1; delivery <= 4; ++delivery) {
    ASSERT_TRUE(RunUntil([&] { return card_->counters().preview_frames[3].load() == delivery; }));
    // Odd deliveries land in the first buffer and show buffer bits 0xF; even ones land in the
    // second and show 0.
    const bool first = delivery % 2 == 1;
    EXPECT_EQ(Read(reg::kCompletion) & 0xFFFF, 0xFu);
    EXPECT_EQ(Read(reg::kBufferBits) & 0xFFFF, first ? 0xFu : 0u);
    EXPECT_EQ(Read(reg::kInterruptStatus) & 0x10, 0x10u);
    for (int input = 0; input < 4; ++input) {
      SCOPED_TRACE(::testing::Message() << "input " << input << " delivery " << delivery);
      const PictureSize size = c.expected[input];
      EXPECT_EQ(card_->PreviewSize(input), size);
      const std::uint8_t* picture = buffers_[2 * input + (first ? 0 : 1)]->data();
      // The width is also passed as the stride because the buffer rows are packed.
      const auto code = ReadBurnedCode(picture, size.width, size.width, size.height);
      ASSERT_TRUE(code.has_value());
      EXPECT_EQ(code->input, input);
      if (delivery > 1) {
        // Consecutive burned frame numbers show that no frame was skipped between deliveries.
        EXPECT_EQ(code->frame, last_frame[input] + 1) << "every frame is scheduled";
      }
      last_frame[input] = code->frame;
      // The whole picture as the source renders it: luma, then Cb/Cr interleaved.
      const std::vector<std::uint8_t> expected =
          RenderTestPattern(PatternRequest{input, size.width, size.height, c.standard}, code->frame);
      const std::size_t luma = static_cast<std::size_t>(size.width) * size.height;
      ASSERT_EQ(std::memcmp(picture, expected.data(), luma), 0);
      // The reference is planar, so Cb i comes from expected[luma + i] and Cr i from expected[luma
      // + luma / 4 + i], each checked against its interleaved pair.
      for (std::size_t i = 0; i < luma / 4; ++i) {
        ASSERT_EQ(picture[luma + 2 * i], expected[luma + i]) << "Cb " << i;
        ASSERT_EQ(picture[luma + 2 * i + 1], expected[luma + luma / 4 + i]) << "Cr " << i;
      }
      // The byte right after the 1.5 x luma picture must still hold 0xEE.
      EXPECT_EQ(picture[luma * 3 / 2], 0xEE) << "nothing written past the picture";
    }
    // The interrupt routine's acknowledge.
    Write(reg::kInterruptStatus, 0x10);
    Write(reg::kCompletion, 0xF);
    Write(reg::kInterruptStatus, 0x10);
    EXPECT_EQ(Read(reg::kInterruptStatus) & 0x10, 0u);
  }
  EXPECT_EQ(card_->misprogramming_count(), 0u);
}

// Width 704 keeps full height, while 352 and 176 get half height, 240 or 288.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PreviewTest,
    ::testing::Values(PreviewCase{"Ntsc", LineStandard::k525, {704, 352, 176, 704},
                                  {PictureSize{704, 480}, {352, 240}, {176, 240}, {704, 480}}},
                      PreviewCase{"Pal", LineStandard::k625, {352, 704, 704, 176},
                                  {PictureSize{352, 288}, {704, 576}, {704, 576}, {176, 288}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewTest, ScheduleMasksChooseTheFramesAndALostSignalDeliversBlack) {
  Plug();
  for (int i = 0; i < 10; ++i) Allocate(kFrameBufferBytes);
  ProgramPreview(LineStandard::k525, {352, 352, 352, 352});
  // Input 1 every third frame only.
  Write(reg::kPreviewMaskFirst + 8 * 4, 0x4924 & 0xFFFF);
  Write(reg::kPreviewMaskFirst + 8 * 4 + 4, 0x24924924 >> 16);
  card_->SetSignalPresent(2, false);
  RunFor(kTicksPerSecond);
  const std::uint64_t all = card_->counters().preview_frames[0].load();
  // Input 1 gets about a third of input 0's frames, within one frame.
  EXPECT_NEAR(static_cast<double>(card_->counters().preview_frames[1].load()), all / 3.0, 1.0);
  // This is input 2's first buffer. Luma 16 and chroma 128 are video black, and 352 * 240 + 1 is
  // the Cr of the first interleaved pair.
  const std::uint8_t* black = buffers_[4]->data();
  EXPECT_EQ(black[0], 16);
  EXPECT_EQ(black[352 * 240 + 1], 128);
  // The black picture carries no burned code.
  EXPECT_FALSE(ReadBurnedCode(black, 352, 352, 240).has_value());
}

}  // namespace
}  // namespace sim::tw5864::testing
