// The audio engine as the driver programs it: blocks of each input's tone at the programmed
// addresses, A and B in turn, restart, stop, and an audio clock that runs off.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/tw5864/sources/tone.h"
#include "tests/sim/model/card_fixture.h"
#include "tests/sim/model/driver_steps.h"

namespace sim::tw5864::testing {
namespace {

// A block holds 249 samples at 8000 per second.
constexpr SimTime kBlockTime = 249 * kTicksPerSecond / 8000;  // 31.125 ms

class AudioTest : public CardTest {
 protected:
  // Takes a 1 MiB host buffer, programs the control registers, and points eight A blocks and eight
  // B blocks into it. It pulses restart and records the start time just before the enable write,
  // so block timing counts from that write.
  void StartAudio(std::uint32_t enable_mask) {
    common_ = &Allocate(0x100000);
    const std::uint32_t p = common_->physical();
    Write(reg::kAudioControl0, 0x6978);
    Write(reg::kAudioControl1, 6);
    Write(reg::kAudioControl2, 0x800CFFFF);
    Write(reg::kAudioSequence, 0x10000);
    // Block registers sit 8 bytes apart, and each block is 0x200 = 512 bytes; A blocks fill
    // 0xFB000..0xFBFFF and B blocks 0xFD000..0xFDFFF.
    for (std::uint32_t k = 0; k < 8; ++k) {
      Write(reg::kAudioBlockA + 8 * k, p + 0xFB000 + 0x200 * k);
      Write(reg::kAudioBlockB + 8 * k, p + 0xFD000 + 0x200 * k);
    }
    // The video start's pulse of bit 17, then the enable mask.
    Write(reg::kAudioSequence, Read(reg::kAudioSequence) | reg::kAudioRestartBit);
    Write(reg::kAudioSequence, Read(reg::kAudioSequence) & ~reg::kAudioRestartBit);
    Write(reg::kAudioSequence, Read(reg::kAudioSequence) & ~0xFFFFu);
    started_ = clock().Now();
    Write(reg::kAudioEnable, Read(reg::kAudioEnable) | enable_mask);
  }
  // Same layout as the registers: region A or B plus 0x200 per input.
  const std::uint8_t* Block(int input, bool a) const {
    return common_->data() + (a ? 0xFB000 : 0xFD000) + 0x200 * input;
  }
  void Acknowledge(int input) {
    Write(reg::kInterruptStatus, 0x100);
    // Input 2, for example, writes 1 << 18 = 0x40000.
    Write(reg::kCompletion, 1u << (16 + input));
  }

  HostBuffer* common_ = nullptr;
  SimTime started_ = 0;
};

TEST_F(AudioTest, BlocksOfEachInputsToneAlternateBetweenAAndB) {
  Plug();
  StartAudio(0xF);
  // Input 3's counter paces the loop; odd block numbers land in A and even ones in B.
  for (std::uint64_t n = 1; n <= 4; ++n) {
    ASSERT_TRUE(RunUntil([&] { return card_->counters().audio_blocks[3].load() == n; }));
    EXPECT_NEAR(static_cast<double>(clock().Now() - started_), static_cast<double>(n * kBlockTime), 2.0);
    const bool a = n % 2 == 1;
    EXPECT_EQ(Read(reg::kCompletion) >> 16, 0xFu);
    EXPECT_EQ(Read(reg::kBufferBits) >> 16, a ? 0xFu : 0u);
    for (int input = 0; input < 4; ++input) {
      std::int16_t samples[256];
      std::memcpy(samples, Block(input, a), 512);
      // Tone sample indices continue across blocks: block n starts at (n-1)*249.
      for (int i = 0; i < 249; ++i) {
        ASSERT_EQ(samples[i], ToneSample(input, (n - 1) * 249 + i)) << "input " << input << " sample " << i;
      }
      // A 512-byte block holds 256 samples, so the last 7 slots repeat sample 248.
      for (int i = 249; i < 256; ++i) ASSERT_EQ(samples[i], samples[248]) << "bytes 498-511 repeat the last sample";
      Acknowledge(input);
    }
  }
  // Mask 0xF enables only inputs 0..3.
  EXPECT_EQ(card_->counters().audio_blocks[4].load(), 0u) << "input 4 not enabled";
}

TEST_F(AudioTest, RestartBeginsWithBlockAAndAZeroControlStopsTheDma) {
  Plug();
  StartAudio(0x1);
  ASSERT_TRUE(RunUntil([&] { return card_->counters().audio_blocks[0].load() == 1; }));
  Acknowledge(0);
  RunFor(kBlockTime / 2);
  Write(reg::kAudioSequence, Read(reg::kAudioSequence) | reg::kAudioRestartBit);
  Write(reg::kAudioSequence, Read(reg::kAudioSequence) & ~reg::kAudioRestartBit);
  const SimTime restarted = clock().Now();
  ASSERT_TRUE(RunUntil([&] { return card_->counters().audio_blocks[0].load() == 2; }));
  // The half-finished block is dropped, and counting starts over from the restart.
  EXPECT_EQ(clock().Now() - restarted, kBlockTime) << "a full block after the restart";
  EXPECT_EQ((Read(reg::kBufferBits) >> 16) & 1, 1u) << "block A again";

  // Zero stops the DMA: ten block times pass with no new block, and writing 6 back resumes it.
  Write(reg::kAudioControl1, 0);
  RunFor(10 * kBlockTime);
  EXPECT_EQ(card_->counters().audio_blocks[0].load(), 2u);
  Write(reg::kAudioControl1, 6);
  ASSERT_TRUE(RunUntil([&] { return card_->counters().audio_blocks[0].load() == 3; }));
}

// The front-end gains scale each input's samples by nibble / 3, saturating.
TEST_F(AudioTest, FrontEndGainsScaleEachInputsSamples) {
  Plug();
  DriverSteps driver(RegisterAccessFns{[this](std::uint32_t o) { return Read(o); },
                                       [this](std::uint32_t o, std::uint32_t v) { Write(o, v); }});
  // Expected samples are ToneSample * gain / 3, truncated and clamped: 15 multiplies by five and
  // saturates, 3 is unchanged, 2 gives two thirds, 0 mutes.
  const int gains[4] = {15, 2, 3, 0};  // louder (saturating), quieter, unchanged, muted
  // One indirect register holds two inputs' gains, the lower input in the low nibble.
  ASSERT_TRUE(driver.WriteIndirect(reg::kIndirectAudioGainLow, static_cast<std::uint8_t>(gains[0] | gains[1] << 4)));
  ASSERT_TRUE(driver.WriteIndirect(reg::kIndirectAudioGainHigh, static_cast<std::uint8_t>(gains[2] | gains[3] << 4)));
  StartAudio(0xF);
  ASSERT_TRUE(RunUntil([&] { return card_->counters().audio_blocks[3].load() == 1; }));
  bool saturated = false;
  for (int input = 0; input < 4; ++input) {
    std::int16_t samples[249];
    std::memcpy(samples, Block(input, true), sizeof samples);
    for (int i = 0; i < 249; ++i) {
      const int expected = std::clamp(ToneSample(input, i) * gains[input] / 3, -32768, 32767);
      ASSERT_EQ(samples[i], expected) << "input " << input << " sample " << i;
      saturated |= expected == 32767 || expected == -32768;
    }
  }
  EXPECT_TRUE(saturated) << "the loud input reaches the limits of 16 bits";
}

class AudioClockTest : public AudioTest, public ::testing::WithParamInterface<int> {};

TEST_P(AudioClockTest, ClockOffsetChangesTheBlockRate) {
  Plug();
  card_->SetAudioClockOffsetPpm(GetParam());
  StartAudio(0x1);
  RunFor(60 * kTicksPerSecond);
  // 480000 / 249 ≈ 1927.7 blocks in 60 s; +5000 ppm gives ≈ 1937.3 and −5000 ppm ≈ 1918.1, floored
  // and allowed ±1.
  const double expected = 60.0 * 8000.0 * (1.0 + GetParam() / 1e6) / 249.0;
  EXPECT_NEAR(static_cast<double>(card_->counters().audio_blocks[0].load()), std::floor(expected), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Ppm, AudioClockTest, ::testing::Values(-5000, 0, 5000));

}  // namespace
}  // namespace sim::tw5864::testing
