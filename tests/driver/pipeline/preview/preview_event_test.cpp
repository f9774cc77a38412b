// The preview branch of the event handler: which buffers complete, with which buffer bit,
// picture number and discontinuity, and what a completion without a buffer leaves behind.
#include <gtest/gtest.h>

#include <array>

#include "driver/core/stream_context.h"
#include "driver/pipeline/streams/interrupt_event.h"

namespace {

// The arrays one deferred call hands over, with a pin and a stream per slot.
class PreviewEventTest : public testing::Test {
 protected:
  void GivePin(int slot, bool withBuffer) {
    pins_[slot].Context = &contexts_[slot];
    pinTable_[slot] = &pins_[slot];
    if (withBuffer) {
      streamPointers_[slot] = &clones_[slot];
      destinations_[slot] = &indexBytes_[slot];
    }
  }

  InterruptWork Work() {
    return InterruptWork{nullptr,        pinTable_.data(), streamPointers_.data(), destinations_.data(),
                         lengths_.data(), sequences_.data(), done_.data(), discontinuities_.data()};
  }

  StreamContext& Stream(int slot) { return contexts_[slot].Stream; }

  std::array<VideoPinContext, kStreamSlots> contexts_{};
  std::array<KSPIN, kStreamSlots> pins_{};
  std::array<KSSTREAM_POINTER, kStreamSlots> clones_{};
  std::array<UCHAR, kStreamSlots> indexBytes_{};
  std::array<PKSPIN, kStreamSlots> pinTable_{};
  std::array<PKSSTREAM_POINTER, kStreamSlots> streamPointers_{};
  std::array<PUCHAR, kStreamSlots> destinations_{};
  std::array<ULONG, kStreamSlots> lengths_{};
  std::array<ULONGLONG, kStreamSlots> sequences_{};
  std::array<UCHAR, kStreamSlots> done_{};
  std::array<UCHAR, kStreamSlots> discontinuities_{};
};

TEST_F(PreviewEventTest, CompletesTheQueuedBuffersOfTheCompletedInputs) {
  GivePin(0, true);
  GivePin(1, true);
  GivePin(2, true);  // not completed this time
  GivePin(9, true);  // a main H.264 slot: engine input 9 is no preview slot
  indexBytes_[1] = 0xEE;
  Stream(0).PictureCount = 41;
  Stream(1).RestartFlag = 1;

  // Inputs 0, 1 and 9 completed; input 0 filled its first buffer, input 1 its second.
  TW5864_OnPreviewEvent(Work(), (0x1u << 16) | 0x0203);

  EXPECT_EQ(indexBytes_[0], 1);
  EXPECT_EQ(indexBytes_[1], 0);
  EXPECT_EQ(sequences_[0], 42u);
  EXPECT_EQ(sequences_[1], 1u);
  EXPECT_EQ(discontinuities_[0], 0);
  EXPECT_EQ(discontinuities_[1], 1);  // the restart flag moves into the completed buffer
  EXPECT_EQ(Stream(1).RestartFlag, 0);
  EXPECT_EQ(done_[0], 1);
  EXPECT_EQ(done_[1], 1);
  EXPECT_EQ(done_[2], 0);
  EXPECT_EQ(done_[9], 0);
  EXPECT_EQ(Stream(9).PictureCount, 0u);
}

TEST_F(PreviewEventTest, ACompletionWithoutABufferCountsAsADroppedPicture) {
  GivePin(3, false);
  Stream(3).PictureCount = 7;

  TW5864_OnPreviewEvent(Work(), 0x0008);
  EXPECT_EQ(done_[3], 0);
  EXPECT_EQ(Stream(3).PictureCount, 8u);
  EXPECT_EQ(Stream(3).DropCount, 1u);

  // The next delivered picture shows the gap.
  GivePin(3, true);
  TW5864_OnPreviewEvent(Work(), 0x0008);
  EXPECT_EQ(done_[3], 1);
  EXPECT_EQ(sequences_[3], 9u);
  EXPECT_EQ(Stream(3).DropCount, 1u);
}

// The completion thread may fill a numbered picture's buffer only after later pictures were lost;
// its frame information must still count just the drops before it.
TEST_F(PreviewEventTest, APictureKeepsTheDropCountOfItsNumberingWhenLaterPicturesAreLost) {
  GivePin(3, true);
  Stream(3).DropCount = 2;
  TW5864_OnPreviewEvent(Work(), 0x0008);
  const ULONGLONG number = sequences_[3];

  streamPointers_[3] = nullptr;  // the next two find no buffer
  TW5864_OnPreviewEvent(Work(), 0x0008);
  TW5864_OnPreviewEvent(Work(), 0x0008);
  ASSERT_EQ(Stream(3).DropCount, 4u);

  EXPECT_EQ(DropsBefore(Stream(3).DropMarks, number, Stream(3).DropCount), 2u);
  EXPECT_EQ(DropsBefore(Stream(3).DropMarks, number + 3, Stream(3).DropCount), 4u);  // not numbered yet
  EXPECT_EQ(DropsBefore(Stream(3).DropMarks, 0, Stream(3).DropCount), 4u);           // never completed
}

TEST_F(PreviewEventTest, ACompletionOfAnInputWithoutAPinChangesNothing) {
  TW5864_OnPreviewEvent(Work(), 0xFFFFFFFF);
  for (int slot = 0; slot < kStreamSlots; ++slot) EXPECT_EQ(done_[slot], 0) << slot;
}

}  // namespace
