// A card stopped and started again, or pulled and plugged back, cycle after cycle with every input
// streaming in between: each cycle streams, the card publishes its own filters only (8 video and
// 8 audio on the eight-input board), and nothing is left outstanding. A few cycles run by default;
// CAPDRV_PNP_CYCLES sets the number (the "long" label runs 1,000 and prints the figures).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tests/integration/capture_fixture.h"

namespace integration {
namespace {

using sim::tw5864::BoardConfig;

// Unset, non-numeric, zero or negative values give 3: "1000" gives 1000, "abc" parses to 0 and
// gives 3.
int CycleCount() {
  const char* text = std::getenv("CAPDRV_PNP_CYCLES");
  int cycles = text == nullptr ? 0 : std::atoi(text);
  return cycles > 0 ? cycles : 3;
}

// std::clock measures processor time used by the process, not wall-clock or machine time.
double ProcessCpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

bool IsPreviewYv12(const KSDATARANGE& range) {
  // The eight-input board previews at half size.
  return IsYv12(range) && reinterpret_cast<const KS_DATARANGE_VIDEO&>(range).VideoInfoHeader.bmiHeader.biWidth == 352;
}

bool IsPcm16k(const KSDATARANGE& range) {
  // FormatSize is checked before the cast so a shorter range is never read as an audio range. Any
  // span that contains 16000 matches, for example 8000 to 48000.
  if (range.FormatSize < sizeof(KSDATARANGE_AUDIO) || range.SubFormat != KSDATAFORMAT_SUBTYPE_PCM) return false;
  const auto& audio = reinterpret_cast<const KSDATARANGE_AUDIO&>(range);
  return audio.MinimumSampleFrequency <= 16000 && 16000 <= audio.MaximumSampleFrequency;
}

class PnpCyclesTest : public CaptureTest {
 protected:
  host::MachineHostOptions Options() override {
    host::MachineHostOptions options;
    options.cards = {BoardConfig::EightInput(0x00)};
    return options;
  }

  // The counter sits behind a pointer because the delivery callback keeps a raw pointer to it
  // while Counted moves into the vector.
  struct Counted {
    std::unique_ptr<capture::PinStream> pin = std::make_unique<capture::PinStream>();
    std::unique_ptr<std::atomic<int>> filled = std::make_unique<std::atomic<int>>(0);
  };

  // Opens a preview pin on every video filter and a pin on every audio filter, runs them a
  // quarter of a second, and returns them still running.
  std::vector<Counted> StreamEveryInput() {
    std::vector<Counted> pins;
    auto open = [&](const ksuser::DeviceInterface& filter, capture::RangeChooser choose, bool video) {
      Counted counted;
      capture::PinStreamOptions options{filter.path, 0, std::move(choose), video, 4, nullptr};
      // Audio pins read 4096 bytes at a time; video pins keep the default read size.
      if (!video) options.read_size = 4096;
      EXPECT_EQ(counted.pin->Open(options), "");
      std::atomic<int>* filled = counted.filled.get();
      counted.pin->Start([filled](const capture::Delivery& d) {
        // Only deliveries carrying data count; CountStreaming needs at least one per pin.
        if (d.header->DataUsed != 0) filled->fetch_add(1);
      });
      pins.push_back(std::move(counted));
    };
    for (const auto& filter : capture::CaptureFilters(KSCATEGORY_VIDEO)) open(filter, IsPreviewYv12, true);
    for (const auto& filter : capture::CaptureFilters(KSCATEGORY_AUDIO)) open(filter, IsPcm16k, false);
    RunFor(kSecond / 4);
    return pins;
  }

  static int CountStreaming(const std::vector<Counted>& pins) {
    int streaming = 0;
    for (const Counted& each : pins) streaming += each.filled->load() > 0 ? 1 : 0;
    return streaming;
  }

  static void StopAll(std::vector<Counted>& pins) {
    for (Counted& each : pins) each.pin->Stop();
  }

  // The fixture configures a single card, so node 0 is that card.
  ksim::DeviceNode* node() { return host_->cards().node(0); }

  void Report(const char* leg, int cycles, double cpu_seconds, long long fills) {
    std::printf("%s: %d cycles, 8 + 8 filters and 16 streaming pins each, %lld buffers filled, %.3f CPU s per cycle\n",
                leg, cycles, fills, cpu_seconds / cycles);
    // Only the cycle count goes into the test report; the other figures are printed.
    RecordProperty("cycles", cycles);
  }
};

TEST_F(PnpCyclesTest, StopAndStartCyclesKeepTheSameFiltersAndStreamEveryTime) {
  const int cycles = CycleCount();
  // Paths are kept from before the first cycle so every restart can be compared with them.
  const std::vector<ksuser::DeviceInterface> video = capture::CaptureFilters(KSCATEGORY_VIDEO);
  ASSERT_EQ(video.size(), 8u);
  ASSERT_EQ(capture::CaptureFilters(KSCATEGORY_AUDIO).size(), 8u);
  long long fills = 0;
  const double cpu_start = ProcessCpuSeconds();
  for (int cycle = 0; cycle < cycles; ++cycle) {
    std::vector<Counted> pins = StreamEveryInput();
    StopAll(pins);
    ASSERT_EQ(CountStreaming(pins), 16) << "cycle " << cycle;
    for (const Counted& each : pins) fills += each.filled->load();
    // Handles from the finished cycle are closed before the card is stopped.
    ksuser::CloseProcessHandles();
    ASSERT_EQ(host_->cards().pnp().Stop(node()), STATUS_SUCCESS) << "cycle " << cycle;
    ASSERT_TRUE(capture::CaptureFilters(KSCATEGORY_VIDEO).empty()) << "a stopped card's filters stay published";
    ASSERT_EQ(host_->cards().Start(node()), STATUS_SUCCESS) << "cycle " << cycle;
    const std::vector<ksuser::DeviceInterface> again = capture::CaptureFilters(KSCATEGORY_VIDEO);
    ASSERT_EQ(again.size(), 8u) << "cycle " << cycle;
    // The restarted card must publish the same paths in the same order.
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_TRUE(again[i].path == video[i].path) << "cycle " << cycle;
    ASSERT_EQ(capture::CaptureFilters(KSCATEGORY_AUDIO).size(), 8u) << "cycle " << cycle;
  }
  // One more round after the last restart proves the card still streams.
  std::vector<Counted> pins = StreamEveryInput();
  StopAll(pins);
  EXPECT_EQ(CountStreaming(pins), 16);
  Report("stop/start", cycles, ProcessCpuSeconds() - cpu_start, fills);
}

TEST_F(PnpCyclesTest, RemovalAndReplugCyclesPublishOneSetOfFiltersAndStreamEveryTime) {
  const int cycles = CycleCount();
  long long fills = 0;
  const double cpu_start = ProcessCpuSeconds();
  for (int cycle = 0; cycle < cycles; ++cycle) {
    std::vector<Counted> pins = StreamEveryInput();
    // Here streaming is counted before the card is pulled, so the removal lands while every pin is
    // running.
    ASSERT_EQ(CountStreaming(pins), 16) << "cycle " << cycle;
    ASSERT_EQ(host_->cards().pnp().SurpriseRemove(node()), STATUS_SUCCESS) << "cycle " << cycle;
    // A twentieth of a second of machine time passes with the card gone before the pins are
    // stopped.
    RunFor(kSecond / 20);
    StopAll(pins);  // every read comes back
    for (const Counted& each : pins) fills += each.filled->load();
    ksuser::CloseProcessHandles();
    ASSERT_EQ(host_->cards().pnp().Remove(node()), STATUS_SUCCESS) << "cycle " << cycle;
    ASSERT_TRUE(capture::CaptureFilters(KSCATEGORY_VIDEO).empty()) << "a removed card's filters stay published";
    NTSTATUS added = STATUS_UNSUCCESSFUL;
    // The re-plug must return a node and report success through added before the card is started
    // again.
    ASSERT_NE(host_->cards().ReplugCard(0, &added), nullptr);
    ASSERT_EQ(added, STATUS_SUCCESS) << "cycle " << cycle;
    ASSERT_EQ(host_->cards().Start(node()), STATUS_SUCCESS) << "cycle " << cycle;
    ASSERT_EQ(capture::CaptureFilters(KSCATEGORY_VIDEO).size(), 8u) << "cycle " << cycle;
    ASSERT_EQ(capture::CaptureFilters(KSCATEGORY_AUDIO).size(), 8u) << "cycle " << cycle;
  }
  std::vector<Counted> pins = StreamEveryInput();
  StopAll(pins);
  EXPECT_EQ(CountStreaming(pins), 16);
  Report("removal/re-plug", cycles, ProcessCpuSeconds() - cpu_start, fills);
}

}  // namespace
}  // namespace integration
