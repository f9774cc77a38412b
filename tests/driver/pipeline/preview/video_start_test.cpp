// Video start and stop against the card model: what the chip ends up programmed with on each
// board, what a second stream's start changes, and the use count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "driver/core/registry_access.h"
#include "driver/hw/hw_initialize.h"
#include "driver/pipeline/video_control.h"
#include "platform/kernel/debug/debug_log.h"
#include "platform/kernel/pnp.h"
#include "sim/tw5864/model/card.h"
#include "tests/support/card_device_fixture.h"

namespace {

using sim::tw5864::LineStandard;
using sim::tw5864::BoardConfig;
using sim::tw5864::Card;
using sim::tw5864::Direction;
using sim::tw5864::PictureSize;

// Marks a stored preview resolution that has not yet been applied; the start code clears it once
// it has taken the size.
constexpr ULONG kPending = 0x08000000;
constexpr ULONG kNtscM = 0x1;
constexpr ULONG kPalB = 0x10;
constexpr int kFrameBuffers = 10;

// For 704 × 480: 0x08000000 | 0x2C0000 | 0x1E0 = 0x082C01E0.
ULONG Resolution(ULONG width, ULONG height) { return kPending | (width << 12) | height; }

class VideoStartTest : public testing_support::CardDeviceTest {
 protected:
  // A started chip, as the device start leaves it: windows, common buffer, frame buffers,
  // settings, and the chip initialised with its service thread running.
  void Boot(BoardConfig config, ULONG standard) {
    PlugCard(config, kFrameBuffers);
    // The standard is set before StartChip so that chip initialisation already sees it.
    device_->m_nAnalogVideoDecoderStandardProperty = standard;
    StartChip();
  }

  ULONG Reg(ULONG offset) const { return card_->PeekRegister(offset); }
  // Truncated to 32 bits so it can be compared with the values the card model holds in its DMA
  // address registers.
  ULONG Physical(int buffer) const {
    return static_cast<ULONG>(device_->m_FrameBuffers[0][buffer].PhysicalAddress);
  }

  // The service thread polls signal and feeds the watchdog through the same registers; holding it
  // keeps the access record to what the code under test did.
  void HoldServiceThread() { CDevice_StopServiceThread(device_); }
  // Every test that holds the thread releases it again before it ends.
  void ReleaseServiceThread() { CDevice_StartServiceThread(device_); }

  // Looks only at the accesses recorded since the last ClearRecord.
  bool WroteRegister(ULONG offset) const {
    for (const auto& access : card_->Accesses()) {
      if (access.direction == Direction::kWrite && access.offset == offset) return true;
    }
    return false;
  }

  static std::vector<std::string> LinesStartingWith(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : ksim::DebugLog::Lines()) {
      // rfind with a start position of 0 matches only at the start of the line, so this is a
      // starts-with test.
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }
};

// The slot registers are a pair per slot, 8 bytes apart at 0xC100 and 0xC104. An every-frame slot
// holds 0xFFFF and 0x3FFF, and an idle slot holds zero in both.
struct ScheduleWords {
  ULONG Inputs[4];   // 0xC200-0xC20C
  int EveryFrameSlot;  // a slot that takes every frame
  int IdleSlot;        // a slot that takes none
};

struct BoardCase {
  const char* Name;
  BoardConfig Config;
  ULONG Standard;
  ULONG Resolutions[4];  // CustomPreviewVideoResolutionProperty A-D
  // Expected.
  UCHAR StandardBit;  // indirect 0x0980 bit 0
  UCHAR WindowStart;  // indirect 0x0804
  ULONG HalfWidth;    // 0xC008
  ULONG ScaleLow;     // 0xC020
  ULONG PreviewStandard;  // 0xC014
  ULONG SizeWord;     // 0x18044
  ULONG DmaEnable;    // 0x18040
  ULONG Enable;       // 0xC004
  ScheduleWords Schedule;
  PictureSize Input0;
  PictureSize Input1;
  bool ConsumesResolutions;  // the four-input board takes the per-input sizes, clearing their marks

  friend void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.Name; }
};

class VideoStartBoardTest : public VideoStartTest, public testing::WithParamInterface<BoardCase> {};

TEST_P(VideoStartBoardTest, ProgramsDecodersPreviewEngineScheduleAndDma) {
  const BoardCase& c = GetParam();
  Boot(c.Config, c.Standard);
  for (int i = 0; i < 4; ++i) device_->m_nCustomPreviewVideoResolutionProperty[i] = c.Resolutions[i];
  // Clears the record so that the misprogramming check covers only the video start.
  card_->ClearRecord();

  ASSERT_EQ(TW5864_StartVideo(device_, 0), STATUS_SUCCESS);

  EXPECT_EQ(device_->m_nRunningStreams, 1u);
  EXPECT_EQ(card_->IndirectRegister(0x0980) & 1, c.StandardBit);
  // Only the copy at index 15, 16 bytes per index, is checked.
  EXPECT_EQ(card_->IndirectRegister(0x0804 + 16 * 15), c.WindowStart);
  EXPECT_EQ(Reg(0xC008), c.HalfWidth);
  EXPECT_EQ(Reg(0xC020), c.ScaleLow);
  EXPECT_EQ(Reg(0xC014), c.PreviewStandard);
  EXPECT_EQ(Reg(0x18044), c.SizeWord);
  EXPECT_EQ(Reg(0x18040), c.DmaEnable);
  EXPECT_EQ(Reg(0xC004), c.Enable);
  for (int v = 0; v < 4; ++v) EXPECT_EQ(Reg(0xC200 + 4 * v), c.Schedule.Inputs[v]) << "schedule word " << v;
  EXPECT_EQ(Reg(0xC100 + 8 * c.Schedule.EveryFrameSlot), 0xFFFFu);
  EXPECT_EQ(Reg(0xC104 + 8 * c.Schedule.EveryFrameSlot), 0x3FFFu);
  EXPECT_EQ(Reg(0xC100 + 8 * c.Schedule.IdleSlot) | Reg(0xC104 + 8 * c.Schedule.IdleSlot), 0u);
  EXPECT_EQ(card_->PreviewSize(0), c.Input0);
  EXPECT_EQ(card_->PreviewSize(1), c.Input1);
  // On the eight-input board input 0's pending bit survives, because that board does not take the
  // per-input sizes.
  EXPECT_EQ((device_->m_nCustomPreviewVideoResolutionProperty[0] & kPending) == 0, c.ConsumesResolutions);
  EXPECT_NE(device_->m_pServiceThread, nullptr);
  // The streamed message is only evaluated when the expectation fails, so front() is only called
  // when there is at least one message.
  EXPECT_EQ(card_->misprogramming_count(), 0u) << card_->MisprogrammingMessages().front();
}

INSTANTIATE_TEST_SUITE_P(
    Boards, VideoStartBoardTest,
    testing::Values(
        BoardCase{"FourInput525MixedSizes", BoardConfig::FourInput(LineStandard::k525), kNtscM,
                  {Resolution(704, 480), Resolution(352, 240), Resolution(704, 240), Resolution(704, 576)},
                  0, 60, 0xFFF2, 0xFF0C, 0x3BD, 0x1000 | 0x4000 | 0x2 | 0x200 | 0x20 | 0x80, 1, 0xF,
                  {{0x6054, 0x9871, 0xCBA2, 0xFED3}, 2, 0},
                  {704, 480}, {352, 240}, true},
        BoardCase{"FourInput625Defaults", BoardConfig::FourInput(LineStandard::k625), kPalB,
                  {Resolution(640, 480), 0, 0, 0},
                  1, 72, 0xFFFF, 0xFFFF, 0x318, 0x8000 | 0xF00, 1, 0xF,
                  {{0x6054, 0x9871, 0xCBA2, 0xFED3}, 12, 13},
                  {352, 288}, {352, 288}, true},
        BoardCase{"EightInput525", BoardConfig::EightInput(0x17, LineStandard::k525), kNtscM,
                  {Resolution(704, 480), 0, 0, 0},
                  0, 60, 0xFFFF, 0xFFFF, 0x3BD, 0x1000 | 0x8000 | 0xF00, 3, 0xFF,
                  {{0x1032, 0x9854, 0xBA76, 0xFEDC}, 9, 6},
                  {352, 240}, {352, 240}, false},
        BoardCase{"EightInputVariant2At625", BoardConfig::EightInput(2, LineStandard::k625), kPalB,
                  {Resolution(704, 576), 0, 0, 0},
                  1, 72, 0xFFFF, 0xFFFF, 0x318, 0x8000 | 0xF00, 3, 0xFF,
                  {{0x1032, 0x9854, 0xBA76, 0xFEDC}, 5, 7},
                  {352, 288}, {352, 288}, false}),
    [](const testing::TestParamInfo<BoardCase>& info) { return std::string(info.param.Name); });

TEST_F(VideoStartTest, FourInputBoardGivesEachInputItsOwnBufferPair) {
  Boot(BoardConfig::FourInput(), kNtscM);
  TW5864_StartVideo(device_, 0);
  for (int c = 0; c < 4; ++c) {
    // Input c's two DMA address registers receive frame buffers 2c and 2c+1, the pairs the preview
    // fill reads from by buffer bit.
    EXPECT_EQ(Reg(0x18100 + 8 * c), Physical(2 * c)) << "input " << c;
    EXPECT_EQ(Reg(0x18104 + 8 * c), Physical(2 * c + 1)) << "input " << c;
  }
  // With only ten buffers, slot 4's first address and slot 15's second address take buffers 8 and
  // 9.
  EXPECT_EQ(Reg(0x18100 + 8 * 4), Physical(8));
  EXPECT_EQ(Reg(0x18104 + 8 * 15), Physical(9));
}

TEST_F(VideoStartTest, EightInputBoardSplitsEachBufferInHalves) {
  Boot(BoardConfig::EightInput(0x17), kNtscM);
  TW5864_StartVideo(device_, 0);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(Reg(0x18100 + 8 * c), Physical(c)) << "input " << c;
    // The second address of each input points 0x25F80 bytes into the same buffer, the offset the
    // fill test calls kHalf.
    EXPECT_EQ(Reg(0x18104 + 8 * c), Physical(c) + 0x25F80) << "input " << c;
  }
  EXPECT_EQ(Reg(0x18100 + 8 * 15), Physical(8));
  EXPECT_EQ(Reg(0x18104 + 8 * 15), Physical(8) + 0x25F80);
}

TEST_F(VideoStartTest, ExternalDecodersGetTheStandardBlockAndPictureSettings) {
  Boot(BoardConfig::EightInput(0x17), kNtscM);
  device_->m_nAnalogVideoProcAmpBrightnessProperty[1] = 0x90;
  device_->m_nAnalogVideoProcAmpHueProperty[0] = 0x70;
  device_->m_nAnalogVideoProcAmpSharpnessProperty[2] = 0xA5;
  TW5864_StartVideo(device_, 0);

  EXPECT_EQ(card_->ExternalDecoderRegister(0x07), 0x02);  // 525-line block
  EXPECT_EQ(card_->ExternalDecoderRegister(0x39), 0xF0);
  // 0x90 − 0x80 = 0x10. For hue, 0x70 − 0x80 wraps to 0xF0 as a byte. For sharpness, 0xA5 >> 4 =
  // 0xA, and OR 0x10 gives 0x1A.
  EXPECT_EQ(card_->ExternalDecoderRegister(0x11), 0x10);  // brightness - 128 of input 1
  EXPECT_EQ(card_->ExternalDecoderRegister(0x06), 0xF0);  // hue - 128 wraps
  EXPECT_EQ(card_->ExternalDecoderRegister(0x23), 0x1A);  // sharpness shr 4, OR 0x10
  EXPECT_EQ(card_->ExternalDecoderRegister(0x96) & 6, 6);
  EXPECT_EQ(card_->IndirectRegister(0x40 + 0x28), 0x10);  // the internal decoder got them too
  EXPECT_EQ(card_->IndirectRegister(0x1C), 0xF0);
}

TEST_F(VideoStartTest, VariantTwoBoardGetsTheExtraDecoderRegistersButNoPictureSettings) {
  Boot(BoardConfig::EightInput(2), kNtscM);  // initialisation left these decoders at 625 lines
  device_->m_nAnalogVideoProcAmpBrightnessProperty[1] = 0x90;
  TW5864_StartVideo(device_, 0);

  // This board receives its standard block at 0x17 instead of the 0x07 used by the other
  // eight-input board.
  EXPECT_EQ(card_->ExternalDecoderRegister(0x17), 0x02);  // 525-line block
  const UCHAR f0[6] = {0x83, 0xB5, 0x09, 0x78, 0x85, 0x00};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(card_->ExternalDecoderRegister(0xF0 + i), f0[i]) << i;
  // 0x10 would be input 1's brightness of 0x90 minus 0x80; it is absent because this board gets no
  // picture settings.
  EXPECT_NE(card_->ExternalDecoderRegister(0x11), 0x10);
}

TEST_F(VideoStartTest, SecondStartOnlyAppliesAPendingPreviewSize) {
  Boot(BoardConfig::FourInput(), kNtscM);
  TW5864_StartVideo(device_, 0);
  ASSERT_EQ(card_->PreviewSize(2), (PictureSize{352, 240}));
  device_->m_nCustomPreviewVideoResolutionProperty[2] = Resolution(704, 576);
  HoldServiceThread();
  card_->ClearRecord();
  ksim::DebugLog::Clear();

  // Second start while one stream runs: it only counts up and applies the pending size of input 2.
  TW5864_StartVideo(device_, 0);

  EXPECT_EQ(device_->m_nRunningStreams, 2u);
  EXPECT_EQ(LinesStartingWith("PREVIEW: RESOLUTION"),
            std::vector<std::string>{"PREVIEW: RESOLUTION = 704 \xA1\xD1 480"});
  // 704×576 requested on a 525-line standard becomes 704×480, and the pending bit is cleared.
  EXPECT_EQ(card_->PreviewSize(2), (PictureSize{704, 480}));
  EXPECT_EQ(device_->m_nCustomPreviewVideoResolutionProperty[2] & kPending, 0u);
  EXPECT_EQ(Reg(0x18044) & 0x4430, 0x0020u);  // input 2's size bits; the global field stays input 0's
  // Neither the decoders (indirect port, serial bus) nor the engine's enable were touched.
  EXPECT_FALSE(WroteRegister(0xB800));
  EXPECT_FALSE(WroteRegister(0x18014));
  EXPECT_FALSE(WroteRegister(0xC004));
  ReleaseServiceThread();
}

TEST_F(VideoStartTest, StopCountsDownAndOnlyTheLastStopShutsThePreviewEngine) {
  Boot(BoardConfig::FourInput(), kNtscM);
  HoldServiceThread();
  card_->ClearRecord();
  // Stopping with no stream running still returns success and touches no register.
  EXPECT_EQ(TW5864_StopVideo(device_), STATUS_SUCCESS);
  EXPECT_TRUE(card_->Accesses().empty());  // nothing running: nothing to stop
  ReleaseServiceThread();

  TW5864_StartVideo(device_, 0);
  TW5864_StartVideo(device_, 0);
  HoldServiceThread();
  card_->ClearRecord();
  // Two starts counted up to 2, so this stop only counts down to 1, with no register access, and
  // the engine keeps its enable of 0xF.
  TW5864_StopVideo(device_);
  EXPECT_EQ(device_->m_nRunningStreams, 1u);
  EXPECT_TRUE(card_->Accesses().empty());
  EXPECT_EQ(Reg(0xC004), 0xFu);
  ReleaseServiceThread();

  // Power came back: everything is programmed again, without counting.
  TW5864_StartVideo(device_, 1);
  // A start with a second argument of 1 reprograms the chip but leaves the count at 1.
  EXPECT_EQ(device_->m_nRunningStreams, 1u);
  EXPECT_TRUE(WroteRegister(0xC004));

  TW5864_StopVideo(device_);
  // Only the stop that takes the count to zero clears the engine's enable, schedule, size word and
  // register 0x0028.
  EXPECT_EQ(device_->m_nRunningStreams, 0u);
  EXPECT_EQ(Reg(0xC004), 0u);
  EXPECT_EQ(Reg(0xC200), 0u);
  EXPECT_EQ(Reg(0x18044), 0u);
  EXPECT_EQ(Reg(0x0028), 0u);
  EXPECT_NE(device_->m_pServiceThread, nullptr);  // the service thread runs on
}

}  // namespace
