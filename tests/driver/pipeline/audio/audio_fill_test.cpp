// The audio fill step on its own: what a buffer carries when it went through a break or a flush.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/core/device.h"
#include "driver/core/stream_slot_table.h"

#include "driver/pipeline/audio/audio_pin_state.h"
#include "driver/pipeline/audio_control.h"
#include "tests/support/fake_reference_clock.h"

namespace {

constexpr ULONG kTimeFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
constexpr ULONG kBreak = KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;

class AudioFillTest : public ::testing::Test {
 protected:
  AudioFillTest() {
    pin_.Stream.Clock = &clock_;
    pin_.Stream.Device = device_.get();
    pin_.Stream.StreamSlot = kAudioSlotFirst + kInput;
    pin_.Channels = 1;
    pin_.BitsPerSample = 16;
    pin_.SamplesPerSecond = 8000;
  }

  // One buffer through the fill step, as the completion thread hands it over; `arrival` is what
  // the event handler left in the header's time.
  KSSTREAM_HEADER Fill(ULONG filledLength, UCHAR discontinuity, LONGLONG arrival) {
    KSSTREAM_HEADER header{};
    header.Data = buffer_.data();
    header.FrameExtent = static_cast<ULONG>(buffer_.size());
    header.PresentationTime.Time = arrival;
    TW5864_FillAudioFrame(&pin_.Stream, buffer_.data(), filledLength, 0, buffer_.data(), header.FrameExtent, 1,
                          discontinuity, &header);
    return header;
  }

  static constexpr ULONG kInput = 2;
  std::unique_ptr<CDevice> device_ = std::make_unique<CDevice>();
  AudioPinContext pin_{};
  testing_support::FakeReferenceClock clock_;
  std::vector<UCHAR> buffer_ = std::vector<UCHAR>(4096);
};

TEST_F(AudioFillTest, ABreakIsShownOnTheNextBufferThatCarriesSamples) {
  const KSSTREAM_HEADER flushed = Fill(0, 1, 0);  // never filled: a flush
  EXPECT_EQ(flushed.DataUsed, 0u);
  EXPECT_EQ(flushed.OptionsFlags & (kTimeFlags | kBreak), 0u);

  const KSSTREAM_HEADER next = Fill(512, 0, 5'000'000);
  EXPECT_EQ(next.DataUsed, 512u);
  EXPECT_EQ(next.OptionsFlags, kTimeFlags | kBreak);
  EXPECT_EQ(next.PresentationTime.Time, 5'000'000);
  EXPECT_EQ(next.Duration, 320'000);

  const KSSTREAM_HEADER after = Fill(512, 0, 5'320'000);
  EXPECT_EQ(after.OptionsFlags, kTimeFlags);
  EXPECT_EQ(after.PresentationTime.Time, 5'320'000);
  // Only the buffers that carried samples count as delivered, on their own input's counter.
  EXPECT_EQ(device_->m_nCustomPreviewAudioFrameCountsProperty[kInput], 2u);
  EXPECT_EQ(device_->m_nCustomPreviewAudioFrameCountsProperty[kInput + 1], 0u);
}

TEST_F(AudioFillTest, AFilledBufferFlushedBeforeItsTurnKeepsItsSamplesAndTakesTheClocksTime) {
  Fill(512, 0, 5'000'000);
  clock_.now = 7'000'000;
  const KSSTREAM_HEADER flushed = Fill(512, 1, 0);  // the flush cleared the time
  EXPECT_EQ(flushed.DataUsed, 512u);
  EXPECT_EQ(flushed.OptionsFlags, kTimeFlags | kBreak);
  EXPECT_EQ(flushed.PresentationTime.Time, 7'000'000);
}

TEST_F(AudioFillTest, ALengthBeyondTheBufferDeliversNothing) {
  const KSSTREAM_HEADER header = Fill(8192, 0, 5'000'000);
  EXPECT_EQ(header.DataUsed, 0u);
  EXPECT_EQ(header.OptionsFlags & kTimeFlags, 0u);
}

}  // namespace
