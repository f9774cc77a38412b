// Preview pictures through the user-mode door: four YV12 pins at once, each picture equal to its
// input's source picture, numbered without gaps, timed by the pin's clock.
#include <cstdlib>
#include <cstring>

#include "driver/core/device_callbacks.h"
#include "sim/tw5864/sources/burned_code.h"
#include "sim/tw5864/sources/pattern.h"
#include "tests/integration/capture_fixture.h"

namespace integration {
namespace {

using sim::tw5864::BurnedCode;

// Renders the input's test pattern as I420 (luma, then Cb, then Cr) and swaps the two chroma
// planes into YV12 order. At 704×480 the luma plane is 337,920 bytes and each chroma plane is
// 84,480 bytes, which gives the 506,880 bytes the size check expects.
std::vector<std::uint8_t> ExpectedYv12(int input, std::uint32_t frame, int width, int height) {
  std::vector<std::uint8_t> i420 = sim::tw5864::RenderTestPattern({input, width, height}, frame);
  std::vector<std::uint8_t> yv12(i420.size());
  std::size_t luma = static_cast<std::size_t>(width) * height;
  std::size_t chroma = luma / 4;
  std::memcpy(yv12.data(), i420.data(), luma);
  std::memcpy(yv12.data() + luma, i420.data() + luma + chroma, chroma);  // Cr first
  std::memcpy(yv12.data() + luma + chroma, i420.data() + luma, chroma);
  return yv12;
}

// Reading the burned code needs a whole luma plane. A shorter buffer gives no code instead of a
// read past the end.
std::optional<BurnedCode> CodeOf(const Received& received, int width, int height) {
  if (received.data.size() < static_cast<std::size_t>(width) * height) return std::nullopt;
  return sim::tw5864::ReadBurnedCode(received.data.data(), width, width, height);
}

// The recorder sits behind a pointer so its address stays fixed when the OpenStream is moved into
// a vector that grows. Start captures that raw address.
struct OpenStream {
  std::unique_ptr<capture::PinStream> pin = std::make_unique<capture::PinStream>();
  std::unique_ptr<Recorder> recorder;
};

class PreviewStreamingTest : public CaptureTest {
 protected:
  // Opens pin 0 of the filter in a YV12 range but does not start it. An open failure is only an
  // EXPECT, so the stream is returned either way.
  OpenStream OpenPreview(const ksuser::DeviceInterface& filter, HANDLE clock) {
    OpenStream stream;
    stream.recorder = std::make_unique<Recorder>(machine().clock());
    EXPECT_EQ(stream.pin->Open({filter.path, 0, IsYv12, true, 4, clock}), "");
    return stream;
  }
  // Every delivery, empty ones included, goes to the recorder through the captured pointer.
  void Start(OpenStream& stream) {
    Recorder* recorder = stream.recorder.get();
    stream.pin->Start([recorder](const capture::Delivery& d) { (*recorder)(d); });
  }
};

// All four pins are started before any machine time runs, so the two seconds cover them streaming
// together. The clock is closed only after every pin stops.
TEST_F(PreviewStreamingTest, FourInputsStreamTheirSourcePicturesAtOnce) {
  HANDLE clock = nullptr;
  ASSERT_EQ(ksuser::CreateClock(&clock), static_cast<DWORD>(ERROR_SUCCESS));
  auto filters = VideoFilters();
  ASSERT_EQ(filters.size(), 4u);
  std::vector<OpenStream> streams;
  for (const auto& filter : filters) streams.push_back(OpenPreview(filter, clock));
  for (auto& stream : streams) Start(stream);
  RunFor(2 * kSecond);
  for (auto& stream : streams) stream.pin->Stop();
  ksuser::CloseHandle(clock);

  constexpr int kWidth = 704, kHeight = 480;
  constexpr LONGLONG kFrameDuration = 333667;
  for (int input = 0; input < 4; ++input) {
    SCOPED_TRACE("input " + std::to_string(input));
    std::vector<Received> received = streams[input].recorder->Take();
    std::vector<Received> pictures;
    // Completions with no data are left out. The numbering, timing and content checks below cover
    // only delivered pictures.
    for (auto& r : received) {
      if (r.header.DataUsed != 0) pictures.push_back(std::move(r));
    }
    // Two seconds should yield about 60 pictures. Fifty leaves room for start-up.
    ASSERT_GE(pictures.size(), 50u) << "two seconds at 30 frames per second";
    std::optional<BurnedCode> previous_code;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const Received& p = pictures[i];
      ASSERT_EQ(p.header.DataUsed, static_cast<ULONG>(kWidth * kHeight * 3 / 2));
      std::optional<BurnedCode> code = CodeOf(p, kWidth, kHeight);
      ASSERT_TRUE(code.has_value()) << "picture " << i << " carries no readable code";
      EXPECT_EQ(code->input, input);
      // From the second picture on, three things are checked against the previous picture: the KS
      // picture number must rise by one, the burned frame number must rise by one, and the
      // presentation time must step by the frame duration within 8 units. The previous code is set
      // for every picture, so it is always present here.
      if (i > 0) {
        EXPECT_EQ(p.frame_info.PictureNumber, pictures[i - 1].frame_info.PictureNumber + 1) << "picture " << i;
        EXPECT_EQ(code->frame, previous_code->frame + 1) << "picture " << i;
        LONGLONG step = p.header.PresentationTime.Time - pictures[i - 1].header.PresentationTime.Time;
        EXPECT_NEAR(static_cast<double>(step), static_cast<double>(kFrameDuration), 8.0) << "picture " << i;
      }
      previous_code = code;
      EXPECT_TRUE(p.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID);
      EXPECT_TRUE(p.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
      EXPECT_EQ(p.header.Duration, kFrameDuration);
      // Each presentation time must lie within two frame durations of the machine time at which
      // its read completed.
      EXPECT_NEAR(static_cast<double>(p.header.PresentationTime.Time), static_cast<double>(p.completed_at),
                  2.0 * kFrameDuration)
          << "presentation times follow the clock";
      // Only pictures 0, 20, 40 and so on are compared byte for byte, because building the
      // expected picture renders a whole frame.
      if (i % 20 == 0) {
        EXPECT_TRUE(p.data == ExpectedYv12(input, code->frame, kWidth, kHeight)) << "picture " << i;
      }
    }
  }
}

// Without a clock handle, every completion, empty or not, must have both time flags clear and a
// zero presentation time.
TEST_F(PreviewStreamingTest, APinWithoutAClockGetsNoTimes) {
  OpenStream stream = OpenPreview(VideoFilters()[1], nullptr);
  Start(stream);
  RunFor(kSecond / 2);
  stream.pin->Stop();
  std::vector<Received> received = stream.recorder->Take();
  ASSERT_FALSE(received.empty());
  for (const Received& r : received) {
    EXPECT_EQ(r.header.OptionsFlags & (KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID),
              0u);
    EXPECT_EQ(r.header.PresentationTime.Time, 0);
  }
}

// Each round opens a new pin on the third input with the same clock. In both rounds the first
// completion must carry data and the discontinuity flag, and no later picture may carry it, so a
// second start behaves like the first.
TEST_F(PreviewStreamingTest, AfterStopAndStartTheFirstPictureCarriesADiscontinuity) {
  HANDLE clock = nullptr;
  ASSERT_EQ(ksuser::CreateClock(&clock), static_cast<DWORD>(ERROR_SUCCESS));
  auto filters = VideoFilters();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    OpenStream stream = OpenPreview(filters[2], clock);
    Start(stream);
    RunFor(kSecond / 2);
    stream.pin->Stop();
    std::vector<Received> received = stream.recorder->Take();
    ASSERT_FALSE(received.empty());
    auto first = received.begin();
    EXPECT_NE(first->header.DataUsed, 0u) << "the first picture after a start is delivered";
    EXPECT_TRUE(first->header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY);
    for (auto later = first + 1; later != received.end(); ++later) {
      if (later->header.DataUsed != 0) {
        EXPECT_FALSE(later->header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY);
      }
    }
  }
  ksuser::CloseHandle(clock);
}

// In multi-instance mode (with and without the multi-channel switch) a preview pin opened alone on
// a fresh card delivers the pictures of its own filter's input, whichever input that is.
TEST_F(PreviewStreamingTest, MultiInstanceModePinsDeliverTheirOwnInput) {
  struct Mode {
    const char* name;
    ULONG multiChannel;
  };
  const Mode modes[] = {{"multi-instance", 0}, {"multi-instance, multi-channel", 1}};
  for (const Mode& mode : modes) {
    for (int input = 0; input < 4; ++input) {
      SCOPED_TRACE(std::string(mode.name) + ", input " + std::to_string(input));
      // Both device properties are set before the pin is opened, once for each mode and input
      // pair.
      CDevice* device = DeviceOf(KsGetDeviceForDeviceObject(host_->cards().node(0)->pdo->AttachedDevice));
      device->m_nCustomInstancesPossibleProperty = 1;
      device->m_nCustomAnalogVideoMultiChannelSupportProperty = mode.multiChannel;
      OpenStream stream = OpenPreview(VideoFilters()[input], nullptr);
      Start(stream);
      RunFor(kSecond / 4);
      stream.pin->Stop();
      int pictures = 0;
      for (const Received& received : stream.recorder->Take()) {
        if (received.header.DataUsed == 0) continue;
        ++pictures;
        std::optional<BurnedCode> code = CodeOf(received, 704, 480);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(code->input, input);
      }
      EXPECT_GT(pictures, 3);
      // A fresh card for the next case: the pins of this one leave with its handles.
      ksuser::CloseProcessHandles();
      // The stop comes after the process handles are closed. The start that follows gives the next
      // mode and input a freshly started card.
      ASSERT_EQ(host_->cards().pnp().Stop(host_->cards().node(0)), STATUS_SUCCESS);
      ASSERT_EQ(host_->cards().Start(host_->cards().node(0)), STATUS_SUCCESS);
    }
  }
}

}  // namespace
}  // namespace integration
