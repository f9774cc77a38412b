// Audio through the user-mode door: packets of the rate's size, 32 ms apart, carrying each
// input's tone at its own frequency; and the status the service thread keeps while streams run.
#include <cmath>

#include "driver/core/device_callbacks.h"
#include "platform/kernel/memory.h"
#include "sim/tw5864/sources/tone.h"
#include "tests/integration/capture_fixture.h"

namespace integration {
namespace {

// True for a PCM range whose frequency span includes rate. The size check comes first, so the
// audio fields are read only from a range large enough to hold them.
bool OffersPcmAt(const KSDATARANGE& range, ULONG rate) {
  if (range.FormatSize < sizeof(KSDATARANGE_AUDIO) || range.SubFormat != KSDATAFORMAT_SUBTYPE_PCM) return false;
  const auto& audio = reinterpret_cast<const KSDATARANGE_AUDIO&>(range);
  return audio.MinimumSampleFrequency <= rate && rate <= audio.MaximumSampleFrequency;
}

// Frequency of a tone from its rising zero crossings.
double MeasuredFrequency(const std::vector<std::int16_t>& samples, double rate) {
  int first = -1, last = -1, crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++crossings;
    }
  }
  // Counts whole periods between the first and the last rising crossing. For example, at 8000 Hz,
  // 11 crossings spread over 80 samples give 10 * 8000 / 80 = 1000 Hz. Fewer than two crossings
  // give 0.
  return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

class AudioStreamingTest : public CaptureTest {};

TEST_F(AudioStreamingTest, PacketsCarryEachInputsToneAtEitherRate) {
  HANDLE clock = nullptr;
  ASSERT_EQ(ksuser::CreateClock(&clock), static_cast<DWORD>(ERROR_SUCCESS));
  std::vector<ksuser::DeviceInterface> filters = capture::CaptureFilters(KSCATEGORY_AUDIO);
  ASSERT_EQ(filters.size(), 4u);
  // Each rate gets new pins and recorders, with all four inputs streaming at once on the shared
  // clock.
  for (ULONG rate : {16000u, 8000u}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    std::vector<std::unique_ptr<capture::PinStream>> pins;
    std::vector<std::unique_ptr<Recorder>> recorders;
    for (const auto& filter : filters) {
      capture::PinStreamOptions options{filter.path, 0, [rate](const KSDATARANGE& r) { return OffersPcmAt(r, rate); },
                                        false, 8, clock};
      options.read_size = 4096;
      // Sets the chosen range's maximum frequency to rate before the pin is created from it.
      options.adjust = [rate](std::vector<std::uint8_t>& range) {
        reinterpret_cast<KSDATARANGE_AUDIO*>(range.data())->MaximumSampleFrequency = rate;
      };
      pins.push_back(std::make_unique<capture::PinStream>());
      ASSERT_EQ(pins.back()->Open(options), "");
      recorders.push_back(std::make_unique<Recorder>(machine().clock()));
      Recorder* recorder = recorders.back().get();
      pins.back()->Start([recorder](const capture::Delivery& d) { (*recorder)(d); });
    }
    RunFor(2 * kSecond);
    for (auto& pin : pins) pin->Stop();

    // A 32 ms packet of 16-bit samples: 512 samples, or 1024 bytes, at 16000 Hz, and 256 samples,
    // or 512 bytes, at 8000 Hz.
    const ULONG packet = rate == 16000 ? 1024 : 512;
    for (int input = 0; input < 4; ++input) {
      SCOPED_TRACE("input " + std::to_string(input));
      std::vector<Received> received = recorders[input]->Take();
      // Completions that carried nothing are left out of both the count and the timing check.
      std::erase_if(received, [](const Received& r) { return r.header.DataUsed == 0; });
      ASSERT_GE(received.size(), 50u);
      std::vector<std::int16_t> samples;
      for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].header.DataUsed, packet) << "packet " << i;
        if (i > 0) {
          LONGLONG step = received[i].header.PresentationTime.Time - received[i - 1].header.PresentationTime.Time;
          // 320000 is 32 ms in 100 ns units, with 4 ms allowed on either side.
          EXPECT_NEAR(static_cast<double>(step), 320000.0, 40000.0) << "packet " << i;
        }
        const auto* data = reinterpret_cast<const std::int16_t*>(received[i].data.data());
        // Two bytes per sample. Packets are appended in arrival order, so the tone is measured
        // across packet boundaries.
        samples.insert(samples.end(), data, data + received[i].header.DataUsed / 2);
      }
      double expected = sim::tw5864::ToneFrequencyHz(input);
      // Within 1% of the input's own tone frequency.
      EXPECT_NEAR(MeasuredFrequency(samples, rate), expected, expected / 100);
    }
  }
  ksuser::CloseHandle(clock);
}

TEST_F(AudioStreamingTest, SignalAndMotionStatusFollowTheSourcesWhileStreamsRun) {
  // Reaches the driver's device for card 0 through the device attached to the card's physical
  // device object, so the status fields can be read directly.
  CDevice* device = DeviceOf(KsGetDeviceForDeviceObject(host_->cards().node(0)->pdo->AttachedDevice));
  HANDLE clock = nullptr;
  ASSERT_EQ(ksuser::CreateClock(&clock), static_cast<DWORD>(ERROR_SUCCESS));
  std::vector<std::unique_ptr<capture::PinStream>> pins;
  for (const auto& filter : VideoFilters()) {
    pins.push_back(std::make_unique<capture::PinStream>());
    ASSERT_EQ(pins.back()->Open({filter.path, 0, IsYv12, true, 4, clock}), "");
    pins.back()->Start([](const capture::Delivery&) {});
  }
  RunFor(kSecond / 2);
  // One bit per input: 0xF with all four signals present. Clearing input 2's signal clears bit 2,
  // which gives 0xB.
  EXPECT_EQ(ReadULongAcquire(&device->m_nSignalPresentMask), 0xFu);
  card().SetSignalPresent(2, false);
  RunFor(kSecond / 2);
  EXPECT_EQ(ReadULongAcquire(&device->m_nSignalPresentMask), 0xBu);
  card().SetSignalPresent(2, true);
  RunFor(kSecond / 2);
  EXPECT_EQ(ReadULongAcquire(&device->m_nSignalPresentMask), 0xFu);
  ULONG motion = 0;
  // ORs every word of input 0's motion status, so movement anywhere in the picture counts.
  for (const ULONG& word : device->m_nMotionStatus[0]) motion |= ReadULongAcquire(&word);
  EXPECT_NE(motion, 0u) << "the moving box shows in input 0's motion status";
  for (auto& pin : pins) pin->Stop();
  ksuser::CloseHandle(clock);
}

}  // namespace
}  // namespace integration
