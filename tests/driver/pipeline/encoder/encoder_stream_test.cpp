// The encoder end to end on a started card with the real slice encoder: the scheduler programs the
// engine, the completion and the fill step deliver access units, and ffmpeg decodes the streams
// to the source pictures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/tw5864/h264/real_slice_encoder.h"
#include "sim/tw5864/sources/burned_code.h"
#include "sim/tw5864/sources/pattern.h"
#include "sim/tw5864/sources/psnr.h"
#include "tests/driver/pipeline/encoder/encoder_card_fixture.h"
#include "tests/sim/h264/ffmpeg_tools.h"
#include "tests/support/external_programs.h"

namespace encoder_testing {
namespace {

namespace ff = sim::tw5864::h264::testing;
constexpr ULONG kPending = 0x08000000;

// One capture pin's side: its queued buffer and everything delivered so far.
struct Capture {
  Capture(CDevice* device, ULONG slot, LONG width, LONG height) : slot(slot), pin(device, slot, width, height) {}
  ULONG slot;
  FakeEncoderPin pin;
  std::unique_ptr<FakeBuffer> buffer;
  std::vector<UCHAR> stream;
  std::vector<bool> splice_points;

  void QueueNext(EventArrays& events) {
    buffer = std::make_unique<FakeBuffer>(static_cast<std::size_t>(pin.context.FrameSize));
    events.Queue(slot, buffer.get());
  }
  // What the completion thread does with a buffer the event marked done.
  void TakeCompleted(EventArrays& events) {
    if (events.done[slot] == 0) return;
    TW5864_FillCompressedFrame(pin.stream(), buffer->data.data(), events.lengths[slot], 0, buffer->data.data(),
                               buffer->header.header.FrameExtent, events.sequences[slot], events.discontinuities[slot],
                               &buffer->header.header);
    const std::vector<UCHAR> used = buffer->Used();
    stream.insert(stream.end(), used.begin(), used.end());
    splice_points.push_back((buffer->header.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT) != 0);
    QueueNext(events);
  }
};

class EncoderStreamTest : public EncoderCardTest {
 protected:
  // Decodes a delivered stream and holds every picture against the source picture its burned-in
  // code names.
  void ExpectDecodesToSource(const Capture& capture, int width, int height, std::size_t pictures, double min_psnr) {
    ff::TemporaryFile file("encoder_stream.h264");
    file.Write(capture.stream);
    const ff::DecodeOutput decoded = ff::DecodeH264(file.Path());
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.messages, "");
    const std::size_t picture_bytes = static_cast<std::size_t>(width * height * 3 / 2);
    ASSERT_EQ(decoded.yuv.size(), pictures * picture_bytes);
    const std::string probe = ff::ProbeStreams(file.Path());
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=" + std::to_string(width)), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=" + std::to_string(height)), std::string::npos) << probe;
    EXPECT_NE(probe.find("level=30"), std::string::npos) << probe;

    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < pictures; ++i) {
      const UCHAR* luma = decoded.yuv.data() + i * picture_bytes;
      const std::optional<sim::tw5864::BurnedCode> code = sim::tw5864::ReadBurnedCode(luma, width, width, height);
      ASSERT_TRUE(code) << "picture " << i;
      EXPECT_EQ(code->input, 0);
      if (i > 0) {
        EXPECT_GT(code->frame, previous) << "picture " << i;
      }
      previous = code->frame;
      const std::vector<std::uint8_t> source = sim::tw5864::RenderTestPattern(
          sim::tw5864::PatternRequest{0, width, height, sim::tw5864::LineStandard::k525}, code->frame);
      const std::optional<double> psnr = sim::tw5864::Psnr({luma, width, source.data(), width, width, height});
      ASSERT_TRUE(psnr);
      EXPECT_GE(*psnr, min_psnr) << "picture " << i;
    }
  }
};

TEST_F(EncoderStreamTest, MainAndSecondaryStreamsOfOneInputDecodeToTheSourcePictures) {
  REQUIRE_FFMPEG();
  Boot();
  card_->SetSliceEncoder(sim::tw5864::MakeRealSliceEncoder());
  // Main: GOP 5 at quality 8000 (QP 21). Secondary: GOP 4 under rate control with a bit rate so
  // low that the QP climbs, so its P slice headers carry QP deltas.
  device_->m_nAnalogVideoCompressionKeyframeRateProperty[0] = kPending | 5;
  device_->m_nAnalogVideoCompressionQualityProperty[0] = kPending | 8000;
  device_->m_nAnalogVideoCompressionKeyframeRateProperty[8] = kPending | 4;
  device_->m_nCustomEncoderVideoBitRateModeProperty[8] = kPending | 1;
  device_->m_nCustomEncoderVideoBitRateProperty[8] = kPending | 90000;
  device_->m_nCustomOsdTextEnableProperty = 0;  // no on-screen clock over the pictures compared
  StartEncoder();

  Capture main(device_, 8, 704, 480);
  Capture secondary(device_, 16, 352, 240);
  for (Capture* capture : {&main, &secondary}) {
    events_.Attach(capture->slot, capture->pin);
    capture->QueueNext(events_);
  }
  constexpr std::size_t kPictures = 12;
  for (int i = 0; i < 5000 && (main.splice_points.size() < kPictures || secondary.splice_points.size() < kPictures);
       ++i) {
    DeliverNextEvent();
    main.TakeCompleted(events_);
    secondary.TakeCompleted(events_);
  }
  ASSERT_GE(main.splice_points.size(), kPictures);
  ASSERT_GE(secondary.splice_points.size(), kPictures);
  ExpectCardProgrammedWell();

  for (std::size_t i = 0; i < main.splice_points.size(); ++i) EXPECT_EQ(main.splice_points[i], i % 5 == 0) << i;
  for (std::size_t i = 0; i < secondary.splice_points.size(); ++i) {
    EXPECT_EQ(secondary.splice_points[i], i % 4 == 0) << i;
  }
  EXPECT_GT(stream(8).CurrentQp, 26u) << "the rate control coarsened the secondary stream";
  ExpectDecodesToSource(main, 704, 480, main.splice_points.size(), 35.0);
  ExpectDecodesToSource(secondary, 352, 240, secondary.splice_points.size(), 30.0);
}

}  // namespace
}  // namespace encoder_testing
