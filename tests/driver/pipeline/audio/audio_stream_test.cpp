// The audio path against the card model at its nominal clock: packets, their times and samples at
// both rates, every input of the eight-input board, repeated reports, lost blocks, small buffers,
// pins without a clock and the restart of the block sequence.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>

#include "driver/pipeline/audio_control.h"
#include "tests/driver/pipeline/audio/audio_card_fixture.h"
#include "tests/driver/pipeline/audio/expected_streams.h"

namespace audio_testing {
namespace {

using sim::tw5864::BoardConfig;
using ::testing::Each;

constexpr LONGLONG kPacketTime = 320'000;                    // 32 ms
constexpr LONGLONG kBlockTime = 249LL * 10'000'000 / 8000;  // 31.125 ms
constexpr LONGLONG kClockTolerance = 400'000;               // 40 ms
constexpr ULONG kTimeFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
constexpr ULONG kBreak = KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;

class AudioStreamTest : public AudioCardTest {};

// Packets of a whole stream: full, numbered, 32 ms apart, near the clock, the first marked as a break.
void ExpectRegularPackets(const TestAudioPin& pin, size_t samplesPerPacket) {
  for (size_t i = 0; i < pin.packets.size(); ++i) {
    const DeliveredPacket& packet = pin.packets[i];
    SCOPED_TRACE("packet " + std::to_string(i));
    EXPECT_EQ(packet.samples.size(), samplesPerPacket);
    EXPECT_EQ(packet.sequence, i + 1);
    EXPECT_EQ(packet.options, kTimeFlags | (i == 0 ? kBreak : 0));
    EXPECT_EQ(packet.duration, kPacketTime);
    if (i > 0) {
      EXPECT_EQ(packet.time - pin.packets[i - 1].time, kPacketTime);
    }
    EXPECT_LE(std::llabs(packet.clockAtCompletion - packet.time), kClockTolerance);
  }
}

TEST_F(AudioStreamTest, PacketsOf32MillisecondsCarryTheChipsSamplesAtBothRates) {
  Boot(BoardConfig::FourInput());
  TestAudioPin& chipRate = OpenPin(0, 8000);
  TestAudioPin& doubled = OpenPin(1, 16000);
  StartAudio(0x3);
  ServeBlocks(0, 100);

  EXPECT_EQ(chipRate.packets.size(), 100u * 498 / 512);
  EXPECT_EQ(doubled.packets.size(), 100u * 996 / 1024);
  ExpectRegularPackets(chipRate, 256);
  ExpectRegularPackets(doubled, 512);
  EXPECT_THAT(chipRate.blockBytes, Each(498u));
  EXPECT_TRUE(StartsWith(ExpectedStream(0, BlockRun(0, 100), chipRate.blockBytes, 8000), chipRate.Samples()));
  EXPECT_TRUE(StartsWith(ExpectedStream(1, BlockRun(0, 100), doubled.blockBytes, 16000), doubled.Samples()));
  EXPECT_EQ(card_->misprogramming_count(), 0u);
}

// Initialisation and the event handler agree on every input's blocks, and no two inputs share one.
TEST_F(AudioStreamTest, EveryInputOfTheEightInputBoardDeliversItsOwnTone) {
  Boot(BoardConfig::EightInput(1));
  for (ULONG input = 0; input < 8; ++input) OpenPin(input, 8000);
  StartAudio(0xFF);
  ServeBlocks(7, 20);

  for (const auto& pin : pins_) {
    SCOPED_TRACE("input " + std::to_string(pin->input));
    EXPECT_EQ(pin->packets.size(), 20u * 498 / 512);
    EXPECT_TRUE(StartsWith(ExpectedStream(pin->input, BlockRun(0, 20), pin->blockBytes, 8000), pin->Samples()));
  }
  EXPECT_EQ(card_->misprogramming_count(), 0u);
}

TEST_F(AudioStreamTest, ARepeatedReportOfTheSameBlockIsIgnored) {
  Boot(BoardConfig::FourInput());
  TestAudioPin& pin = OpenPin(0, 8000);
  StartAudio(0x1);
  ServeBlocks(0, 3);  // blocks A, B, A
  const ULONGLONG blocks = StreamBlocks(pin.context);
  const ULONGLONG level = AccumulatedBytes(pin.context);

  Dispatch(0x00010001);  // input 0 completed block A, once more

  EXPECT_EQ(StreamBlocks(pin.context), blocks);
  EXPECT_EQ(AccumulatedBytes(pin.context), level);
  EXPECT_EQ(pin.packets.size(), 2u);
}

TEST_F(AudioStreamTest, BlocksWithoutAQueuedBufferAreDroppedCountedAndShownAsABreak) {
  Boot(BoardConfig::FourInput());
  TestAudioPin& pin = OpenPin(0, 8000);
  StartAudio(0x1);
  ServeBlocks(0, 4);
  const size_t packetsBefore = pin.packets.size();

  pin.queued = false;
  ServeBlocks(0, 3);
  EXPECT_EQ(pin.context.Stream.DropCount, 3u);
  EXPECT_EQ(pin.packets.size(), packetsBefore);

  pin.queued = true;
  ServeBlocks(0, 4);
  ASSERT_GT(pin.packets.size(), packetsBefore);
  EXPECT_EQ(pin.packets[packetsBefore].options & kBreak, kBreak);
  // The stream goes on at its pace: no block stretched to make up for the lost ones.
  EXPECT_THAT(pin.blockBytes, Each(498u));
  std::vector<ULONGLONG> blocks = BlockRun(0, 4);
  for (ULONGLONG b : BlockRun(7, 4)) blocks.push_back(b);
  std::vector<ULONG> taken(pin.blockBytes.begin(), pin.blockBytes.begin() + 4);
  taken.insert(taken.end(), pin.blockBytes.end() - 4, pin.blockBytes.end());
  EXPECT_TRUE(StartsWith(ExpectedStream(0, blocks, taken, 8000), pin.Samples()));
}

TEST_F(AudioStreamTest, ABufferSmallerThanAPacketComesBackEmptyAndUntouched) {
  Boot(BoardConfig::FourInput());
  TestAudioPin& pin = OpenPin(0, 8000);
  pin.header.FrameExtent = 500;
  std::fill(pin.buffer.begin(), pin.buffer.end(), 0xEE);
  StartAudio(0x1);
  ServeBlocks(0, 2);  // the first packet is whole after the second block

  ASSERT_EQ(pin.packets.size(), 1u);
  EXPECT_TRUE(pin.packets[0].samples.empty());
  EXPECT_EQ(pin.packets[0].options & (kTimeFlags | kBreak), 0u);
  EXPECT_THAT(pin.buffer, Each(0xEE));

  pin.header.FrameExtent = static_cast<ULONG>(pin.buffer.size());
  ServeBlocks(0, 1);
  ASSERT_EQ(pin.packets.size(), 2u);
  EXPECT_EQ(pin.packets[1].sequence, 2u);
  EXPECT_EQ(pin.packets[1].options, kTimeFlags | kBreak);
  // The lost packet's samples are gone; the next packet has the ones after them.
  const std::vector<SHORT> stream = ExpectedStream(0, BlockRun(0, 3), pin.blockBytes, 8000);
  EXPECT_EQ(pin.packets[1].samples, std::vector<SHORT>(stream.begin() + 256, stream.begin() + 512));
}

TEST_F(AudioStreamTest, APinWithoutAClockGetsUntimedPacketsAndNoDriftCompensation) {
  Boot(BoardConfig::FourInput());
  card_->SetAudioClockOffsetPpm(5000);
  TestAudioPin& pin = OpenPin(0, 8000, /*withClock=*/false);
  StartAudio(0x1);
  ServeBlocks(0, 400);

  EXPECT_THAT(pin.blockBytes, Each(498u));
  ASSERT_FALSE(pin.packets.empty());
  for (const DeliveredPacket& packet : pin.packets) {
    EXPECT_EQ(packet.samples.size(), 256u);
    EXPECT_EQ(packet.options & kTimeFlags, 0u);
    EXPECT_EQ(packet.time, 0);
    EXPECT_EQ(packet.duration, 0);
  }
}

TEST_F(AudioStreamTest, AnAudioEventWithoutCompletedInputsRestartsTheBlockSequence) {
  Boot(BoardConfig::FourInput());
  TestAudioPin& pin = OpenPin(0, 8000);
  StartAudio(0x1);
  ServeBlocks(0, 1);  // block A
  RunFor(kBlockTime / 2);

  Dispatch(0);
  const sim::SimTime restarted = clock().Now();
  ServeBlocks(0, 1);

  EXPECT_EQ(clock().Now() - restarted, kBlockTime);
  EXPECT_EQ(StreamBlocks(pin.context), 2u) << "block A again, taken as a new block";
}

}  // namespace
}  // namespace audio_testing
