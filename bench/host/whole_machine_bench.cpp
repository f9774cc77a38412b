// The whole machine as a capture application sees it: the driver loaded on its cards, every pin of
// every input streaming through the user-mode door (preview YV12, main and secondary H.264, audio).
//
// "sim_s_per_cpu_s": simulated seconds per CPU second of the whole process (every thread), measured
// over the simulated seconds of the run on the virtual clock; "x_goal" divides it by the goal
// (10 for the default card, 4 for two cards). The paced benchmark runs at rate 1 and reports the
// machine time from the card's completion of a buffer to the application's read returning.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/machine_host.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/wdm.h"
#include "platform/ks/user/ks_user.h"
#include "tools/capture/pin_stream.h"

namespace {

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

constexpr ULONG kFourCcYv12 = 0x32315659;
constexpr ULONG kFourCcH264 = 0x34363248;
constexpr ULONG kFourCcX264 = 0x34363258;
constexpr unsigned kAudioRate = 16000;

bool HasFourCc(const KSDATARANGE& range, ULONG four_cc) {
  return range.SubFormat.Data1 == four_cc && range.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO;
}

capture::PinStreamOptions VideoPin(const ksuser::DeviceInterface& filter, HANDLE clock, ULONG four_cc) {
  capture::PinStreamOptions options;
  options.filter_path = filter.path;
  options.clock = clock;
  options.choose = [four_cc](const KSDATARANGE& r) { return HasFourCc(r, four_cc); };
  options.reads_in_flight = four_cc == kFourCcYv12 ? 4 : 8;
  return options;
}

capture::PinStreamOptions AudioPin(const ksuser::DeviceInterface& filter, HANDLE clock) {
  capture::PinStreamOptions options;
  options.filter_path = filter.path;
  options.clock = clock;
  options.video = false;
  options.reads_in_flight = 8;
  options.read_size = 4096;
  options.choose = [](const KSDATARANGE& r) {
    if (r.FormatSize < sizeof(KSDATARANGE_AUDIO) || r.SubFormat != KSDATAFORMAT_SUBTYPE_PCM) return false;
    const auto& range = reinterpret_cast<const KSDATARANGE_AUDIO&>(r);
    return range.MinimumSampleFrequency <= kAudioRate && kAudioRate <= range.MaximumSampleFrequency;
  };
  options.adjust = [](std::vector<std::uint8_t>& range) {
    auto* audio = reinterpret_cast<KSDATARANGE_AUDIO*>(range.data());
    audio->MaximumChannels = 1;
    audio->MinimumBitsPerSample = audio->MaximumBitsPerSample = 16;
    audio->MaximumSampleFrequency = kAudioRate;
    audio->MinimumSampleFrequency = std::min<ULONG>(audio->MinimumSampleFrequency, kAudioRate);
  };
  return options;
}

// Every pin of every published input, streaming until destroyed. Video reads record how long after
// the card's completion (their presentation time) the read returned.
class AllPins {
 public:
  explicit AllPins(sim::Machine& machine) : machine_(machine) {
    ksuser::CreateClock(&clock_);
    for (const auto& filter : capture::CaptureFilters(KSCATEGORY_VIDEO)) {
      for (ULONG four_cc : {kFourCcYv12, kFourCcH264, kFourCcX264}) Add(VideoPin(filter, clock_, four_cc));
    }
    for (const auto& filter : capture::CaptureFilters(KSCATEGORY_AUDIO)) Add(AudioPin(filter, clock_));
    for (auto& pin : pins_) {
      pin->Start([this](const capture::Delivery& delivery) { Deliver(delivery); });
    }
  }
  ~AllPins() {
    for (auto& pin : pins_) pin->RequestStop();
    for (auto& pin : pins_) pin->Stop();
    ksuser::CloseHandle(clock_);
  }

  std::size_t open() const { return pins_.size(); }
  const std::vector<std::string>& failures() const { return failures_; }
  std::uint64_t deliveries() const { return deliveries_.load(); }
  std::vector<std::int64_t> TakeLatencies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(latencies_, {});
  }

 private:
  void Add(const capture::PinStreamOptions& options) {
    auto pin = std::make_unique<capture::PinStream>();
    std::string failure = pin->Open(options);
    if (failure.empty()) {
      pins_.push_back(std::move(pin));
    } else {
      failures_.push_back(failure);
    }
  }

  void Deliver(const capture::Delivery& delivery) {
    const std::int64_t returned = machine_.clock().Now();
    deliveries_.fetch_add(1, std::memory_order_relaxed);
    const KSSTREAM_HEADER& header = *delivery.header;
    if (delivery.frame_info == nullptr || header.DataUsed == 0) return;
    if ((header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    latencies_.push_back(returned - header.PresentationTime.Time);
  }

  sim::Machine& machine_;
  HANDLE clock_ = nullptr;
  std::vector<std::unique_ptr<capture::PinStream>> pins_;
  std::vector<std::string> failures_;
  std::atomic<std::uint64_t> deliveries_{0};
  std::mutex mutex_;
  std::vector<std::int64_t> latencies_;
};

void RunFor(sim::SimTime ticks) {
  LARGE_INTEGER interval;
  interval.QuadPart = -ticks;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// The machine the capture tool runs.
host::MachineHostOptions Cards(bool two_cards, sim::ClockMode mode) {
  host::MachineHostOptions options = host::MachineHostOptionsForCards(two_cards ? std::vector<int>{4, 8} : std::vector<int>{4});
  options.clock_mode = mode;
  return options;
}

void ReportPins(benchmark::State& state, const AllPins& pins) {
  state.counters["pins"] = static_cast<double>(pins.open());
  if (!pins.failures().empty()) state.SetLabel("not opened: " + pins.failures().front());
}

// Simulated seconds per CPU second on the virtual clock; one simulated second per iteration.
void RunVirtual(benchmark::State& state, bool two_cards, double goal) {
  double cpu = 0;
  std::uint64_t deliveries = 0;
  {
    host::MachineHost host(Cards(two_cards, sim::ClockMode::kVirtual));
    if (host.status() != STATUS_SUCCESS) {
      state.SkipWithError("the machine did not start");
      return;
    }
    {
      AllPins pins(host.machine());
      RunFor(sim::kTicksPerSecond / 2);  // past the pins' start
      const std::uint64_t first = pins.deliveries();
      for (auto _ : state) {
        const double start = CpuSeconds();
        RunFor(sim::kTicksPerSecond);
        cpu += CpuSeconds() - start;
      }
      deliveries = pins.deliveries() - first;
      ReportPins(state, pins);
    }
    ksuser::CloseProcessHandles();
  }
  const double simulated = static_cast<double>(state.iterations());
  state.counters["sim_s_per_cpu_s"] = simulated / cpu;
  state.counters["x_goal"] = simulated / cpu / goal;
  state.counters["reads_per_sim_s"] = static_cast<double>(deliveries) / simulated;
}

void BM_DefaultCardAllPins(benchmark::State& state) { RunVirtual(state, false, 10.0); }
BENCHMARK(BM_DefaultCardAllPins)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_TwoCardsAllPins(benchmark::State& state) { RunVirtual(state, true, 4.0); }
BENCHMARK(BM_TwoCardsAllPins)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::int64_t Percentile(const std::vector<std::int64_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  auto rank = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size()));
  return sorted[std::min(rank, sorted.size() - 1)];
}

// Fill-to-read latency on the paced clock at rate 1, every pin of both cards; one machine second per
// iteration. "x_p99_goal" and "x_max_goal" divide by the goals (1 ms, 5 ms): below 1 meets them.
void BM_TwoCardsFillToReadAtRate1(benchmark::State& state) {
  std::vector<std::int64_t> latencies;
  {
    host::MachineHost host(Cards(true, sim::ClockMode::kPaced));
    if (host.status() != STATUS_SUCCESS) {
      state.SkipWithError("the machine did not start");
      return;
    }
    {
      AllPins pins(host.machine());
      RunFor(sim::kTicksPerSecond / 2);
      pins.TakeLatencies();
      for (auto _ : state) RunFor(sim::kTicksPerSecond);
      latencies = pins.TakeLatencies();
      ReportPins(state, pins);
    }
    ksuser::CloseProcessHandles();
  }
  std::sort(latencies.begin(), latencies.end());
  const double us = 1.0 / sim::kTicksPerMicrosecond;
  const double p99 = static_cast<double>(Percentile(latencies, 0.99)) * us;
  const double max = latencies.empty() ? 0 : static_cast<double>(latencies.back()) * us;
  state.counters["p50_us"] = static_cast<double>(Percentile(latencies, 0.50)) * us;
  state.counters["p99_us"] = p99;
  state.counters["max_us"] = max;
  state.counters["x_p99_goal"] = p99 / 1000.0;
  state.counters["x_max_goal"] = max / 5000.0;
  state.counters["reads"] = static_cast<double>(latencies.size());
}
BENCHMARK(BM_TwoCardsFillToReadAtRate1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
