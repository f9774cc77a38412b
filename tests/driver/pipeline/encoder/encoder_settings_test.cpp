// How settings become encoder stream table values.
#include "driver/pipeline/encoder/encoder_settings.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/kernel/debug/debug_log.h"

namespace {

// The expected QP drops by one per 454 of quality: 453/454 = 0 keeps 38, 454 gives 37, 5000/454 =
// 11 gives 27, and 9988/454 = 22 reaches 16, the floor that 10000 and larger values also hit.
TEST(EncoderSettingsTest, QualityMapsOntoQp38To16) {
  struct Case {
    ULONG quality;
    ULONG qp;
  };
  for (const Case& c : {Case{0, 38}, Case{453, 38}, Case{454, 37}, Case{5000, 27}, Case{9988, 16}, Case{10000, 16},
                        Case{0x7FFFFFF, 16}}) {
    SCOPED_TRACE(::testing::Message() << "quality " << c.quality);
    EXPECT_EQ(QualityToQp(c.quality), c.qp) << "quality " << c.quality;
  }
}

// Zero is raised to 1 and anything above 255 is cut to 255; values in between pass unchanged.
TEST(EncoderSettingsTest, GopIsClampedTo1Through255) {
  EXPECT_EQ(ClampGopLength(0), 1u);
  EXPECT_EQ(ClampGopLength(1), 1u);
  EXPECT_EQ(ClampGopLength(30), 30u);
  EXPECT_EQ(ClampGopLength(255), 255u);
  EXPECT_EQ(ClampGopLength(300), 255u);
}

// Bits are spread evenly over one second's period: 10 of 30 sets every third bit (0x24924924), 5
// of 25 every fifth (0x01084210). A rate at or above the period fills all of it (30 bits
// 0x3FFFFFFF, 25 bits 0x01FFFFFF), and rate 1 keeps only bit 29. The period is 30 on 525 lines and
// 25 on 625.
TEST(EncoderSettingsTest, AverageFrameRateSpreadsThePicturesEvenlyOverTheSecond) {
  struct Case {
    ULONG rate;
    bool standard625;
    ULONG mask;
    ULONG period;
  };
  for (const Case& c : {Case{10, false, 0x24924924, 30}, Case{15, false, 0x2AAAAAAA, 30},
                        Case{30, false, 0x3FFFFFFF, 30}, Case{60, false, 0x3FFFFFFF, 30},
                        Case{1, false, 0x20000000, 30}, Case{5, true, 0x01084210, 25},
                        Case{25, true, 0x01FFFFFF, 25}}) {
    SCOPED_TRACE(::testing::Message() << c.rate << (c.standard625 ? " on 625 lines" : " on 525 lines"));
    const FrameDecimation decimation = DecimationForAverageRate(c.rate, c.standard625);
    EXPECT_EQ(decimation.Mask, c.mask) << c.rate << (c.standard625 ? " on 625 lines" : " on 525 lines");
    EXPECT_EQ(decimation.Period, c.period);
  }
}

// Heights 480 and 240 mean 30 pictures a second, so 3000000 / 30 = 100000; 576 and 288 mean 25, so
// 120000. Any other height returns the third argument, 4242, unchanged.
TEST(EncoderSettingsTest, BitRateTargetFollowsTheStreamHeightsFrameRate) {
  struct Case {
    ULONG height;
    ULONG target;
  };
  for (const Case& c : {Case{480, 100000}, Case{240, 100000}, Case{576, 120000}, Case{288, 120000},
                        Case{720, 4242}, Case{0, 4242}}) {
    SCOPED_TRACE(::testing::Message() << "height " << c.height);
    EXPECT_EQ(BitRateTarget(3000000, c.height, 4242), c.target) << "height " << c.height;
  }
}

// Bit 27 or bit 31 marks a value pending; taking it clears the mark, leaves the bare value stored
// and returns it, so a second take of the same word finds nothing.
TEST(EncoderSettingsTest, APendingSettingIsTakenOnceAndAValueStoredAgainStaysPending) {
  ULONG setting = 0x08000000 | 20;
  ULONG value = 0;
  ASSERT_TRUE(TakePendingSetting(setting, &value));
  EXPECT_EQ(value, 20u);
  EXPECT_EQ(setting, 20u);
  EXPECT_FALSE(TakePendingSetting(setting, &value));
  setting = 0x80000000 | 7;
  ASSERT_TRUE(TakePendingSetting(setting, &value)) << "bit 31 marks a value pending as well";
  EXPECT_EQ(value, 7u);
}

class EncoderSettingsApplyTest : public ::testing::Test {
 protected:
  // Stream 9 is reset as a secondary stream on 525 lines, so each test starts from 352 by 240
  // defaults and an empty log.
  void SetUp() override {
    device_->m_pChipWorkArea = work_area_.get();
    device_->m_nDeviceNumber = 2;
    device_->m_nAnalogVideoDecoderStandardProperty = 0x1;  // 525 lines
    ResetEncoderStream(stream(), kStream, false);
    ksim::DebugLog::Clear();
  }
  EncoderStream& stream() { return work_area_->Encoder.Streams[kStream]; }
  static constexpr ULONG kStream = 9;
  static constexpr ULONG kPending = 0x08000000;
  std::unique_ptr<CDevice> device_ = std::make_unique<CDevice>();
  std::unique_ptr<ChipWorkArea> work_area_ = std::make_unique<ChipWorkArea>();
};

// Both bit targets are 524288 bits a second over the frame rate: 524288/30 = 17476 and 524288/25 =
// 20971.
TEST_F(EncoderSettingsApplyTest, SecondaryStreamDefaultsFollowTheStandard) {
  EXPECT_EQ(stream().Width, 352u);
  EXPECT_EQ(stream().Height, 240u);
  EXPECT_EQ(stream().GopLength, 30u);
  EXPECT_EQ(stream().TargetBitsPerPicture, 17476u);
  ResetEncoderStream(stream(), kStream, true);
  EXPECT_EQ(stream().Height, 288u);
  EXPECT_EQ(stream().GopLength, 25u);
  EXPECT_EQ(stream().TargetBitsPerPicture, 20971u);
  EXPECT_EQ(stream().PendingInputFrame, -1);
}

TEST_F(EncoderSettingsApplyTest, EveryPendingSettingIsAppliedOnceAndAnnounced) {
  stream().GopPosition = 7;
  // The resolution word packs the width from bit 12 and the height in the low 12 bits.
  device_->m_nCustomEncoderVideoResolutionProperty[kStream] = kPending | (704 << 12) | 576;
  device_->m_nCustomEncoderVideoSkipFrameRateProperty[kStream] = kPending | 2;
  device_->m_nAnalogVideoCompressionKeyframeRateProperty[kStream] = kPending | 300;
  device_->m_nCustomEncoderVideoBitRateModeProperty[kStream] = kPending | 5;
  device_->m_nAnalogVideoCompressionQualityProperty[kStream] = kPending | 5000;
  device_->m_nCustomEncoderVideoBitRateProperty[kStream] = kPending | 2500000;
  // The third argument announces each applied setting in the debug log, in the fixed order checked
  // below.
  TW5864_ApplyEncoderSettings(device_.get(), kStream, true);

  EXPECT_EQ(stream().Width, 704u);
  EXPECT_EQ(stream().Height, 576u);
  // Skip 2 keeps one frame out of three: mask 1 over a period of 3.
  EXPECT_EQ(stream().FrameMask, 1u);
  EXPECT_EQ(stream().MaskPeriod, 3u);
  // GOP 300 is clamped to 255, and a new GOP restarts the position at 0.
  EXPECT_EQ(stream().GopLength, 255u);
  EXPECT_EQ(stream().GopPosition, 0u);
  EXPECT_EQ(stream().RateControlMode, 1u);
  EXPECT_EQ(stream().CurrentQp, 27u);
  EXPECT_EQ(stream().IdrQp, 27u);
  // 2500000 bits at 25 pictures a second, the rate of the new height, gives 100000 per picture.
  EXPECT_EQ(stream().TargetBitsPerPicture, 100000u) << "the new height 576 means 25 pictures a second";
  EXPECT_EQ(device_->m_nCustomEncoderVideoResolutionProperty[kStream], (704u << 12) | 576) << "marks cleared";
  EXPECT_EQ(ksim::DebugLog::Lines(),
            (std::vector<std::string>{"02 - CH09 RESOLUTION = 704 \xA1\xD1 576", "02 - CH09 SKIP.FPS = 1 / 3",
                                      "02 - CH09 GOP = 255", "02 - CH09 RC = 1", "02 - CH09 QP = 27",
                                      "02 - CH09 BITRATE = 100000"}));

  ksim::DebugLog::Clear();
  TW5864_ApplyEncoderSettings(device_.get(), kStream, true);
  EXPECT_TRUE(ksim::DebugLog::Lines().empty()) << "nothing is pending any more";
}

TEST_F(EncoderSettingsApplyTest, AResolutionWithAZeroPartAndAnUnchangedBitRateAreIgnored) {
  // A height of zero in the resolution word makes the whole resolution be ignored.
  device_->m_nCustomEncoderVideoResolutionProperty[kStream] = kPending | (704 << 12);
  TW5864_ApplyEncoderSettings(device_.get(), kStream, false);
  EXPECT_EQ(stream().Width, 352u);
  EXPECT_EQ(stream().Height, 240u);

  stream().Height = 300;
  device_->m_nCustomEncoderVideoBitRateProperty[kStream] = kPending | 9000000;
  TW5864_ApplyEncoderSettings(device_.get(), kStream, false);
  // Height 300 matches neither standard, so the bit rate leaves the previous target in place.
  EXPECT_EQ(stream().TargetBitsPerPicture, 17476u) << "300 lines belong to neither standard";
  EXPECT_TRUE(ksim::DebugLog::Lines().empty()) << "the start-up application prints nothing";
}

TEST_F(EncoderSettingsApplyTest, AverageFrameRateZeroFallsBackToTheSkipSetting) {
  device_->m_nCustomEncoderVideoAvgFrameRateProperty[kStream] = kPending | 15;
  TW5864_ApplyEncoderSettings(device_.get(), kStream, true);
  EXPECT_EQ(stream().FrameMask, 0x2AAAAAAAu);
  EXPECT_EQ(stream().MaskPeriod, 30u);
  EXPECT_EQ(ksim::DebugLog::Lines(), std::vector<std::string>{"02 - CH09 AVG.FPS = 15"});

  device_->m_nCustomEncoderVideoSkipFrameRateProperty[kStream] = 4;  // stored, not pending
  // An average rate of 0 falls back to the stored skip value 4: one frame in a period of 4 + 1 =
  // 5.
  device_->m_nCustomEncoderVideoAvgFrameRateProperty[kStream] = kPending | 0;
  TW5864_ApplyEncoderSettings(device_.get(), kStream, false);
  EXPECT_EQ(stream().FrameMask, 1u);
  EXPECT_EQ(stream().MaskPeriod, 5u);
}

TEST_F(EncoderSettingsApplyTest, AKeyFrameRequestIsAnsweredOnceFromEitherWord) {
  EXPECT_FALSE(TW5864_TakeKeyFrameRequest(device_.get(), kStream));
  stream().KeyFrameRequest = 1;
  EXPECT_TRUE(TW5864_TakeKeyFrameRequest(device_.get(), kStream));
  EXPECT_FALSE(TW5864_TakeKeyFrameRequest(device_.get(), kStream));
  // Unlike the stream table flag, the override property word is set back to 0 once the request is
  // taken.
  device_->m_nAnalogVideoCompressionOverrideKeyframeProperty[kStream] = 1;
  EXPECT_TRUE(TW5864_TakeKeyFrameRequest(device_.get(), kStream));
  EXPECT_EQ(device_->m_nAnalogVideoCompressionOverrideKeyframeProperty[kStream], 0u);
  EXPECT_FALSE(TW5864_TakeKeyFrameRequest(device_.get(), kStream));
}

}  // namespace
