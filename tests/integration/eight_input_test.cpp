// The eight-input board through the user-mode door: every input delivers its own pictures with
// the format the intersection chooses, and every range its pins offer for the input's standard
// streams (its preview pictures are half size, so no full-size picture range may be offered).
#include <atomic>

#include "sim/tw5864/sources/burned_code.h"
#include "tests/integration/capture_fixture.h"

namespace integration {
namespace {

using sim::tw5864::BoardConfig;

// A mask tested against a range's VideoStandard bits; a range counts as of the input's standard
// when it shares any bit with this mask.
constexpr ULONG kStandards525 = 0xA07;

class EightInputTest : public CaptureTest {
 protected:
  host::MachineHostOptions Options() override {
    host::MachineHostOptions options;
    options.cards = {BoardConfig::EightInput(0x00)};
    return options;
  }
};

TEST_F(EightInputTest, EveryInputDeliversItsOwnPicturesInTheNegotiatedFormat) {
  const auto filters = VideoFilters();
  ASSERT_EQ(filters.size(), 8u);
  // The recorder is held on the heap so that the raw pointer captured by each pin's callback keeps
  // pointing at it wherever the vector puts its elements.
  struct Open {
    std::unique_ptr<capture::PinStream> pin = std::make_unique<capture::PinStream>();
    std::unique_ptr<Recorder> recorder;
  };
  std::vector<Open> streams(filters.size());
  // Every pin is opened and started before any machine time passes, so all eight inputs stream at
  // the same time.
  for (std::size_t input = 0; input < filters.size(); ++input) {
    Open& stream = streams[input];
    stream.recorder = std::make_unique<Recorder>(machine().clock());
    ASSERT_EQ(stream.pin->Open({filters[input].path, 0, IsYv12, true, 4, nullptr}), "") << "input " << input;
    Recorder* recorder = stream.recorder.get();
    stream.pin->Start([recorder](const capture::Delivery& d) { (*recorder)(d); });
  }
  RunFor(kSecond);
  // All pins are stopped before any recorder is read, so each Take sees every delivery of its
  // stream.
  for (auto& stream : streams) stream.pin->Stop();
  for (std::size_t input = 0; input < streams.size(); ++input) {
    SCOPED_TRACE("input " + std::to_string(input));
    const auto* format = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(streams[input].pin->format().data());
    const int width = format->VideoInfoHeader.bmiHeader.biWidth;
    const int height = format->VideoInfoHeader.bmiHeader.biHeight;
    // The intersection must have chosen a 352-wide range; the height is taken from the negotiated
    // format rather than fixed.
    EXPECT_EQ(width, 352);
    int pictures = 0;
    for (const Received& received : streams[input].recorder->Take()) {
      if (received.header.DataUsed == 0) continue;
      // YV12 carries 12 bits per pixel; at a height of 240 that is 352 * 240 * 3 / 2 = 126720
      // bytes.
      ASSERT_EQ(received.header.DataUsed, static_cast<ULONG>(width * height * 3 / 2));
      std::optional<sim::tw5864::BurnedCode> code = sim::tw5864::ReadBurnedCode(received.data.data(), width, width,
                                                                                height);
      ASSERT_TRUE(code.has_value()) << "picture " << pictures;
      // The code burned into the picture names its source input, so a picture routed to another
      // input's filter fails here.
      EXPECT_EQ(code->input, static_cast<int>(input));
      ++pictures;
    }
    EXPECT_GE(pictures, 20);
  }
}

TEST_F(EightInputTest, EveryRangeOfferedForTheInputsStandardStreams) {
  const auto filters = VideoFilters();
  ASSERT_FALSE(filters.empty());
  int offered = 0;
  // Each pass opens a fresh pin that accepts only the index-th range it is asked about; once the
  // index runs past the last range, Open finds no match and the loop ends.
  for (int index = 0;; ++index) {
    int seen = 0;
    bool ofThisStandard = false;
    auto choose = [&](const KSDATARANGE& range) {
      // seen counts the ranges offered to the chooser, so exactly one is accepted, and
      // ofThisStandard records that range's standard.
      if (seen++ != index) return false;
      const auto& video = reinterpret_cast<const KS_DATARANGE_VIDEO&>(range);
      ofThisStandard = (video.ConfigCaps.VideoStandard & kStandards525) != 0;
      return true;
    };
    capture::PinStream pin;
    const std::string opened = pin.Open({filters[1].path, 0, choose, true, 4, nullptr});
    if (opened == "the pin offers no matching range") break;
    ASSERT_EQ(opened, "") << "range " << index;
    ++offered;
    // Ranges of other standards only have to open; only those of this standard must also deliver
    // pictures.
    if (!ofThisStandard) continue;
    std::atomic<int> filled{0};
    pin.Start([&filled](const capture::Delivery& d) {
      if (d.header->DataUsed != 0) filled.fetch_add(1);
    });
    RunFor(kSecond / 2);
    pin.Stop();
    EXPECT_GT(filled.load(), 0) << "range " << index << ": " << capture::DescribeFormat(pin.format());
  }
  // The second input's filter must offer at least eight ranges in all.
  EXPECT_GE(offered, 8);
}

}  // namespace
}  // namespace integration
