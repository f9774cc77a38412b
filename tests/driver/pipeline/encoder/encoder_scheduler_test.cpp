// The scheduler against the card model: engine programming, key-frame requests, decimation and
// the watchdog.
#include <gtest/gtest.h>

#include "tests/driver/pipeline/encoder/encoder_card_fixture.h"

namespace encoder_testing {
namespace {

// Capture slots of input 0's main and secondary pins; the picture table below expects them to feed
// encoder streams 0 and 8.
constexpr ULONG kMainSlot = 8;
constexpr ULONG kSecondarySlot = 16;
// Bit 31 of the work area's CurrentPicture marks an IDR picture; the low 31 bits hold the stream
// index plus one.
constexpr ULONG kIdrFlag = 0x80000000;

class EncoderSchedulerTest : public EncoderCardTest {
 protected:
  // Pins with buffers on the main and secondary stream of input 0.
  void OpenStreams() {
    events_.Attach(kMainSlot, main_pin_);
    events_.Queue(kMainSlot, &main_buffer_);
    events_.Attach(kSecondarySlot, secondary_pin_);
    events_.Queue(kSecondarySlot, &secondary_buffer_);
  }
  // Reads the card model's register directly, so the test sees what the driver wrote without going
  // through the driver's own register access.
  ULONG Register(ULONG offset) { return card_->PeekRegister(offset); }

  FakeEncoderPin main_pin_{nullptr, kMainSlot, 704, 480};
  FakeEncoderPin secondary_pin_{nullptr, kSecondarySlot, 352, 240};
  FakeBuffer main_buffer_{704 * 480 * 3};
  FakeBuffer secondary_buffer_{352 * 240 * 3};
};

TEST_F(EncoderSchedulerTest, ProgramsTheEngineForIdrAndPPicturesOfBothStreams) {
  Boot();
  StartEncoder();
  OpenStreams();
  struct Expected {
    ULONG stream;
    bool idr;
    ULONG macroblocks, references, qp_and_offset, mode;
  };
  // Main and secondary take turns on each captured frame of input 0; the IDR slice header is 81
  // bits long (offset 17), the P header 77 (offset 13). The chip initialisation's mode word turns
  // on every search and macroblock-mode bit of both streams.
  ASSERT_EQ(Register(0x20000), 0xFF03FFu);
  // Each row is one started picture in the order the engine takes them. Macroblock words pack
  // width/16 and height/16 into two bytes: 704/16 = 44 = 0x2C and 480/16 = 30 = 0x1E give 0x2C1E.
  // The QP word holds bit 15, the header offset from bit 8 and QP 26 (0x1A) in the low byte:
  // 0x8000 | 17 << 8 | 0x1A = 0x911A for IDR, and offset 13 gives 0x8D1A for P.
  const Expected pictures[] = {
      {0, true, 0x2C1E, 0x1000, 0x911A, 8},     {8, true, 0x160F, 0x3002, 0x911A, 8},
      {0, false, 0x2C1E, 0x0001, 0x8D1A, 0xBF}, {8, false, 0x160F, 0x2003, 0x8D1A, 0xBF},
  };
  for (const Expected& picture : pictures) {
    // Delivers card events until the engine starts the next picture, then checks the registers the
    // scheduler wrote for it.
    RunUntilEncodeStarts();
    const ULONG current = area().CurrentPicture;
    EXPECT_EQ(current & 0x7FFFFFFF, picture.stream + 1);
    EXPECT_EQ((current & kIdrFlag) != 0, picture.idr);
    EXPECT_EQ(Register(0x002C), 0x320u);
    EXPECT_EQ(Register(0x0218), picture.macroblocks);
    EXPECT_EQ(Register(0x0210), picture.references);
    EXPECT_EQ(Register(0x021C), (Register(0x0010) & 3) << 12) << "the slot the engine took as consumed";
    EXPECT_EQ(Register(0x1000), picture.qp_and_offset);
    EXPECT_EQ(Register(0x020C), picture.mode);
    EXPECT_EQ(Register(0x0214), 32u * 5);  // lambda of QP 26
    EXPECT_EQ(Register(0x0410), 0x70u);
    EXPECT_EQ(Register(0x0414), 5u);
  }
  ExpectCardProgrammedWell();
}

TEST_F(EncoderSchedulerTest, AKeyFrameRequestMakesExactlyTheNextPictureAnIdrPicture) {
  Boot();
  StartEncoder();
  events_.Attach(kMainSlot, main_pin_);
  events_.Queue(kMainSlot, &main_buffer_);
  // Each call waits for one more started picture and reports whether it is an IDR picture with the
  // IDR mode word 8.
  auto next_is_idr = [&] {
    RunUntilEncodeStarts();
    return (area().CurrentPicture & kIdrFlag) != 0 && Register(0x020C) == 8;
  };
  // The stream's first picture is IDR; without a request the one after it is a P picture.
  EXPECT_TRUE(next_is_idr());
  EXPECT_FALSE(next_is_idr());
  // Either the stream table's own request flag or the per-stream override property word forces the
  // next picture to IDR, and each is used up by that one picture.
  stream(0).KeyFrameRequest = 1;
  EXPECT_TRUE(next_is_idr());
  EXPECT_FALSE(next_is_idr());
  device_->m_nAnalogVideoCompressionOverrideKeyframeProperty[0] = 1;  // the compression property's word
  EXPECT_TRUE(next_is_idr());
  EXPECT_FALSE(next_is_idr());
  EXPECT_FALSE(next_is_idr());
  ExpectCardProgrammedWell();
}

TEST_F(EncoderSchedulerTest, AverageRateFifteenEncodesEverySecondFrameAndReleasesTheOthers) {
  Boot();
  device_->m_nCustomEncoderVideoAvgFrameRateProperty[0] = 0x08000000 | 15;
  StartEncoder();
  events_.Attach(kMainSlot, main_pin_);
  events_.Queue(kMainSlot, &main_buffer_);
  const std::uint64_t started = card_->counters().encodes_started.load();
  const ULONG consumed = Register(0x0010) & 3;
  // Runs until picture 0 has been counted; it falls outside the mask, so nothing is started and
  // its frame goes back to the input engine.
  for (int i = 0; i < 200 && stream(0).PictureCounter < 1; ++i) DeliverNextEvent();
  EXPECT_EQ(card_->counters().encodes_started.load(), started) << "picture 0 is not in mask 0x2AAAAAAA";
  // The consumed slot moves by one in a ring of four, hence the & 3.
  EXPECT_EQ(Register(0x0010) & 3, (consumed + 1) & 3) << "its frame is released to the input engine";
  EXPECT_EQ(stream(0).PendingInputFrame, -1);
  // The low 12 bits of 0x2AAAAAAA (0xAAA) have six bits set, so pictures 0 to 11 start six
  // encodes.
  for (int i = 0; i < 2000 && stream(0).PictureCounter < 12; ++i) DeliverNextEvent();
  EXPECT_EQ(card_->counters().encodes_started.load() - started, 6u);
  ExpectCardProgrammedWell();
}

TEST_F(EncoderSchedulerTest, AStreamWithoutABufferKeepsItsFrameAndHoldsBackTheStreamsAfterIt) {
  Boot();
  StartEncoder();
  OpenStreams();
  // With no buffer, stream 0 cannot encode; stream 8 comes after it and must wait too, so no
  // picture starts at all.
  events_.Queue(kMainSlot, nullptr);
  const std::uint64_t started = card_->counters().encodes_started.load();
  for (int i = 0; i < 20; ++i) DeliverNextEvent();
  EXPECT_EQ(card_->counters().encodes_started.load(), started);
  // The captured frame stays held for stream 0 instead of being released.
  EXPECT_NE(stream(0).PendingInputFrame, -1);
  events_.Queue(kMainSlot, &main_buffer_);
  RunUntilEncodeStarts();
  // Once a buffer is back, the held frame is encoded first, for stream 0 (index plus one = 1).
  EXPECT_EQ(area().CurrentPicture & 0x7FFFFFFF, 1u);
}

TEST_F(EncoderSchedulerTest, AStalledEncodeIsAbandonedAfter60TicksAndTheStreamRestartsWithAnIdrPicture) {
  Boot();
  StartEncoder();
  events_.Attach(kMainSlot, main_pin_);
  events_.Queue(kMainSlot, &main_buffer_);
  RunUntilEncodeStarts();
  // The first encode was the IDR picture and completed; the one-shot stall hits the P picture
  // started next.
  card_->SetEngineStall(sim::tw5864::Engine::kH264, sim::tw5864::FaultMode::kOnce);
  RunUntilEncodeStarts();  // a P picture, which never completes
  ASSERT_EQ(area().CurrentPicture, 1u);
  const std::uint64_t started = card_->counters().encodes_started.load();
  const std::uint64_t captured = card_->counters().input_frames[0].load();
  ksim::DebugLog::Clear();
  // Ticks are delivered directly, without waiting for the card, so exactly 59 reach the watchdog
  // and none of them resets the engine.
  for (int tick = 0; tick < 59; ++tick) Event(kTickStatus);
  EXPECT_EQ(area().TickCount, 59u);
  EXPECT_FALSE(Logged("[03] [CH0X] [H264] [HARDWARE.RESET]"));

  // Waits for a fresh captured frame of input 0 so the stream has input when the watchdog frees
  // the engine on the next tick.
  ASSERT_TRUE(RunUntil([&] { return card_->counters().input_frames[0].load() > captured; }));
  // The 60th tick abandons the stalled encode, logs the reset and zeroes the tick count.
  Event(kTickStatus);
  EXPECT_TRUE(Logged("[03] [CH0X] [H264] [HARDWARE.RESET]"));
  EXPECT_EQ(area().TickCount, 0u);
  // The engine is free at once; the next picture of the stream (possibly started by this very
  // event) is an IDR picture.
  if (card_->counters().encodes_started.load() == started) RunUntilEncodeStarts();
  EXPECT_EQ(area().CurrentPicture, 1u | kIdrFlag);
  EXPECT_EQ(Register(0x020C), 8u);
  ExpectCardProgrammedWell();
}

}  // namespace
}  // namespace encoder_testing
