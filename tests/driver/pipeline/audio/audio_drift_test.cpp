// Drift against the pin's reference clock: an audio clock 500 ppm fast or slow for ten simulated
// minutes, and a reference clock that jumps.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sim/tw5864/model/video_timing.h"
#include "tests/driver/pipeline/audio/audio_card_fixture.h"
#include "tests/driver/pipeline/audio/expected_streams.h"

namespace audio_testing {
namespace {

using sim::tw5864::BoardConfig;

constexpr LONGLONG kPacketTime = 320'000;       // 32 ms
constexpr LONGLONG kClockTolerance = 400'000;   // 40 ms
constexpr LONGLONG kSpacingTolerance = 20'000;  // 2 ms
constexpr double kMaxSampleLead = 256;
constexpr int kTenMinutesOfBlocks = 600 * 8000 / 249;

class AudioDriftTest : public AudioCardTest, public ::testing::WithParamInterface<int> {};

// Times follow the clock within 40 ms and step by about one packet.
void ExpectTimesNearTheClock(const TestAudioPin& pin) {
  for (size_t i = 0; i < pin.packets.size(); ++i) {
    const DeliveredPacket& packet = pin.packets[i];
    ASSERT_LE(std::llabs(packet.clockAtCompletion - packet.time), kClockTolerance) << "packet " << i;
    if (i > 0) {
      ASSERT_LE(std::llabs(packet.time - pin.packets[i - 1].time - kPacketTime), kSpacingTolerance) << "packet " << i;
    }
  }
}

TEST_P(AudioDriftTest, TenMinutesKeepPaceWithTheClockByOneSampleABlock) {
  const int ppm = GetParam();
  Boot(BoardConfig::FourInput());
  card_->SetAudioClockOffsetPpm(ppm);
  TestAudioPin& chipRate = OpenPin(0, 8000);
  TestAudioPin& doubled = OpenPin(1, 16000);
  StartAudio(0x3);

  // Samples consumed against those the source produced by the block's time (when it was served
  // is up to the other machine threads).
  const sim::tw5864::Period blockPeriod = sim::tw5864::AudioBlockPeriod(ppm);
  double worstLead = 0;
  for (int block = 1; block <= kTenMinutesOfBlocks; ++block) {
    ServeBlocks(0, 1);
    const double seconds = static_cast<double>(blockPeriod.TimeOf(block)) / sim::kTicksPerSecond;
    const double lead = static_cast<double>(StreamBytes(chipRate.context)) / 2 - 8000 * seconds;
    if (std::abs(lead) > std::abs(worstLead)) worstLead = lead;
  }
  EXPECT_LE(std::abs(worstLead), kMaxSampleLead);

  // One sample a block, dropped when fast and repeated when slow, 4 samples a second in all.
  const ULONG adjusted = ppm > 0 ? 496 : 500;
  for (const TestAudioPin* pin : {&chipRate, &doubled}) {
    size_t adjustments = 0;
    for (ULONG bytes : pin->blockBytes) {
      ASSERT_TRUE(bytes == 498 || bytes == adjusted) << bytes;
      adjustments += bytes == adjusted;
    }
    EXPECT_NEAR(static_cast<double>(adjustments), 2400 - 249, 60);
    ExpectTimesNearTheClock(*pin);
  }
  const auto blocks = BlockRun(0, chipRate.blockBytes.size());
  EXPECT_TRUE(StartsWith(ExpectedStream(0, blocks, chipRate.blockBytes, 8000), chipRate.Samples()));
  EXPECT_TRUE(StartsWith(ExpectedStream(1, blocks, doubled.blockBytes, 16000), doubled.Samples()));
}

INSTANTIATE_TEST_SUITE_P(FastAndSlow, AudioDriftTest, ::testing::Values(500, -500),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param > 0 ? std::string("Fast") : std::string("Slow");
                         });

class AudioClockJumpTest : public AudioCardTest {};

TEST_F(AudioClockJumpTest, APacketFarFromItsSteppedTimeIsStampedWithTheClock) {
  Boot(BoardConfig::FourInput());
  TestAudioPin& pin = OpenPin(0, 8000);
  StartAudio(0x1);
  ServeBlocks(0, 20);
  const size_t before = pin.packets.size();

  pin.clock->Jump(1'500'000);  // 150 ms
  ServeBlocks(0, 2);

  ASSERT_GT(pin.packets.size(), before);
  const DeliveredPacket& jumped = pin.packets[before];
  EXPECT_GT(jumped.time - pin.packets[before - 1].time, kPacketTime + 1'000'000);
  EXPECT_LE(std::llabs(jumped.clockAtCompletion - jumped.time), kClockTolerance);
}

}  // namespace
}  // namespace audio_testing
