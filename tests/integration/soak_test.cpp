// A simulated hour of every pin of the four-input card (preview, main and secondary H.264 and
// audio of every input) on the virtual clock: no drops, every stream at its rate, audio at its
// sample rate, and the process's memory flat. CAPDRV_SOAK_SECONDS sets the duration (default an
// hour); the test runs only under the "long" label and prints its figures.
//
// Memory is compared from the first minute on, or from when the kernel's debug ring first drops a
// line if that is later: the ring holds the last 10,000 printed lines (about 1.3 MB), and the
// interrupt's "WRONG!!" lines, printed when inputs finish a field at the same instant, fill it
// in a little over two minutes. Until then it grows by design, not by a leak.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/kernel/debug/debug_log.h"
#include "tests/integration/bounded_stream.h"
#include "tests/integration/capture_fixture.h"

namespace integration {
namespace {

constexpr ULONG kFourCcH264 = 0x34363248;
constexpr ULONG kFourCcX264 = 0x34363258;
constexpr double kFrameRate = 30000.0 / 1001.0;
constexpr double kSampleRate = 16000.0;
constexpr ULONG kAudioPacketBytes = 1024;

long long SoakSeconds() {
  const char* text = std::getenv("CAPDRV_SOAK_SECONDS");
  long long seconds = text == nullptr ? 0 : std::atoll(text);
  return seconds > 0 ? seconds : 3600;
}

// Resident memory of this process, in kB.
long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

bool IsPcm16k(const KSDATARANGE& range) {
  if (range.FormatSize < sizeof(KSDATARANGE_AUDIO) || range.SubFormat != KSDATAFORMAT_SUBTYPE_PCM) return false;
  const auto& audio = reinterpret_cast<const KSDATARANGE_AUDIO&>(range);
  return audio.MinimumSampleFrequency <= 16000 && 16000 <= audio.MaximumSampleFrequency;
}

struct Tally {
  long long pictures = 0;  // buffers with data completed inside the window
  long long bytes = 0;
  long long drops = 0;     // the last drop count a video buffer reported
};

class SoakTest : public CaptureTest {
 protected:
  // The card as the tools run it: no record of register accesses, which only grows to its cap.
  host::MachineHostOptions Options() override { return host::MachineHostOptionsForCards({4}); }
};

TEST_F(SoakTest, AnHourOfEveryPinWithoutDropsAtTheRatesAndWithFlatMemory) {
  const long long seconds = SoakSeconds();
  HANDLE clock = nullptr;
  ASSERT_EQ(ksuser::CreateClock(&clock), static_cast<DWORD>(ERROR_SUCCESS));
  std::vector<std::unique_ptr<BoundedStream>> streams;
  const auto video = capture::CaptureFilters(KSCATEGORY_VIDEO);
  const auto audio = capture::CaptureFilters(KSCATEGORY_AUDIO);
  ASSERT_EQ(video.size(), 4u);
  for (int input = 0; input < 4; ++input) {
    const std::pair<const char*, capture::RangeChooser> kinds[] = {
        {"preview", IsYv12},
        {"main", [](const KSDATARANGE& r) { return r.SubFormat.Data1 == kFourCcH264; }},
        {"secondary", [](const KSDATARANGE& r) { return r.SubFormat.Data1 == kFourCcX264; }},
    };
    for (const auto& [name, choose] : kinds) {
      streams.push_back(std::make_unique<BoundedStream>(std::string(name) + " " + std::to_string(input),
                                                        machine().clock()));
      ASSERT_EQ(streams.back()->Open({video[input].path, 0, choose, true, 8, clock}), "");
    }
    streams.push_back(std::make_unique<BoundedStream>("audio " + std::to_string(input), machine().clock()));
    capture::PinStreamOptions options{audio[input].path, 0, IsPcm16k, false, 8, clock};
    options.read_size = kAudioPacketBytes;
    ASSERT_EQ(streams.back()->Open(options), "");
  }
  for (auto& stream : streams) stream->Start();
  RunFor(kSecond);  // the streams settle; the window starts here
  for (auto& stream : streams) stream->Take();

  std::map<std::string, Tally> tallies;
  const sim::SimTime start = machine().clock().Now();
  const sim::SimTime end = start + seconds * kSecond;
  long baseline_kb = 0;
  long long baseline_second = 0;
  bool baseline_ring_full = false;
  // Completions are tallied every second, so the test's own bookkeeping stays small beside what it
  // measures.
  for (long long second = 1; machine().clock().Now() < end; ++second) {
    RunFor(std::min<sim::SimTime>(kSecond, end - machine().clock().Now()));
    for (auto& stream : streams) {
      Tally& tally = tallies[stream->name()];
      for (const Completion& done : stream->Take()) {
        if (done.status != ERROR_SUCCESS || done.data_used == 0 || done.at > end) continue;
        tally.pictures += 1;
        tally.bytes += done.data_used;
        if (done.drop_count >= 0) tally.drops = done.drop_count;
      }
    }
    const bool ring_full = ksim::DebugLog::DroppedLines() > 0;
    if (second == 60 || (second > 60 && !baseline_ring_full && ring_full)) {
      baseline_second = second;
      baseline_kb = ResidentKilobytes();
      baseline_ring_full = ring_full;
    }
  }
  const long end_kb = ResidentKilobytes();
  for (auto& stream : streams) stream->Stop();
  streams.clear();
  ksuser::CloseHandle(clock);

  std::printf("soak of %lld simulated seconds, 16 pins\n", seconds);
  for (const auto& [name, tally] : tallies) {
    SCOPED_TRACE(name);
    EXPECT_EQ(tally.drops, 0);
    if (name.starts_with("audio")) {
      const long long samples = tally.bytes / 2;
      const double expected = kSampleRate * static_cast<double>(seconds);
      std::printf("  %-12s %lld samples (expected %.0f)\n", name.c_str(), samples, expected);
      EXPECT_NEAR(static_cast<double>(samples), expected, expected * 0.0005 + kAudioPacketBytes / 2);
    } else {
      const double expected = kFrameRate * static_cast<double>(seconds);
      std::printf("  %-12s %lld pictures (expected %.1f), %lld dropped\n", name.c_str(), tally.pictures, expected,
                  tally.drops);
      EXPECT_NEAR(static_cast<double>(tally.pictures), expected, 2.0);
    }
  }
  std::printf("  resident memory: %ld kB at %lld s (%s), %ld kB at the end\n", baseline_kb, baseline_second,
              baseline_ring_full ? "the debug ring full" : "the debug ring not yet full", end_kb);
  if (baseline_second > 0) {
    EXPECT_LT(end_kb - baseline_kb, 1024) << "resident memory grew";
  }
}

}  // namespace
}  // namespace integration
