// Emulation prevention against memcpy of the same bytes and against the plain byte loop, on
// random data, data with frequent zero runs and all-zero data, and on the slices the card's
// engine writes for the test pattern (most under a kilobyte, so the tail of each counts).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench/driver/primitives/paired_timer.h"
#include "bench/driver/primitives/real_slices.h"
#include "driver/primitives/emulation_prevention.h"

namespace {

using primitives_bench::SplitTimer;

// About one large compressed picture.
constexpr size_t kPayloadBytes = 128u << 10;

// Values double as the benchmark argument (0, 1, 2 through DenseRange) and as indexes into
// kLabels, so their order must match that table.
enum Content { kRandom, kFrequentZeroRuns, kAllZero };
// Each value picks a slot in SplitTimer's totals, which has four, so one more routine fits at
// most.
enum Routine { kFast, kMemcpy, kPlain };

std::vector<UCHAR> MakePayload(Content content) {
  std::vector<UCHAR> bytes(kPayloadBytes, 0);
  if (content == kAllZero) return bytes;
  // A fixed seed makes the payload identical from run to run; each extra draw for a zero run
  // shifts every later byte.
  std::mt19937 random(2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<UCHAR>(random());
    // Runs of two to nine zeros every 64 bytes or so, each followed by a byte that may need escaping.
    if (content == kFrequentZeroRuns && random() % 64 == 0) {
      size_t nRun = 2 + random() % 8;
      // The run starts at i, overwriting the byte just drawn, and stops at the buffer's end; i is
      // left on the byte after the run, which is set next and then stepped past by the outer ++i.
      for (size_t k = 0; k < nRun && i < bytes.size(); ++k) bytes[i++] = 0;
      if (i < bytes.size()) bytes[i] = static_cast<UCHAR>(random() % 8);
    }
  }
  return bytes;
}

// Only the fast routine's time becomes the iteration time; memcpy and the plain loop run on the
// same payload in the same iteration and feed only the counters.
void BM_EmulationPrevention(benchmark::State& state) {
  const Content content = static_cast<Content>(state.range(0));
  std::vector<UCHAR> payload = MakePayload(content);
  // Escaping adds at most one byte per two input bytes, so the limit is 1.5 times the payload plus
  // slack: 131072 * 3 / 2 + 16 = 196624.
  const ULONG nLimit = static_cast<ULONG>(kPayloadBytes * 3 / 2 + 16);
  // All three routines write over this one buffer from its start.
  std::vector<UCHAR> destination(nLimit, 0);

  SplitTimer timer;
  for (auto _ : state) {
    double seconds = timer.Time(kFast, [&] {
      benchmark::DoNotOptimize(TW5864_InsertEmulationPrevention(destination.data(), payload.data(),
                                                                static_cast<ULONG>(kPayloadBytes), nLimit));
    });
    timer.Time(kMemcpy, [&] { std::memcpy(destination.data(), payload.data(), kPayloadBytes); });
    timer.Time(kPlain, [&] {
      benchmark::DoNotOptimize(TW5864_InsertEmulationPreventionPlain(destination.data(), payload.data(),
                                                                     static_cast<ULONG>(kPayloadBytes), nLimit));
    });
    state.SetIterationTime(seconds);
  }
  // Throughput is payload bytes times iterations, divided by each routine's summed time; kIs1024
  // reports it in binary units.
  double bytes = static_cast<double>(kPayloadBytes) * static_cast<double>(state.iterations());
  state.counters["fast"] =
      benchmark::Counter(bytes / timer.Total(kFast), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.counters["memcpy"] =
      benchmark::Counter(bytes / timer.Total(kMemcpy), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.counters["plain"] =
      benchmark::Counter(bytes / timer.Total(kPlain), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  // Ratios above 1 mean the fast routine won: 3 ms of memcpy over 2 ms of fast gives 1.5.
  state.counters["vs_memcpy"] = timer.Total(kMemcpy) / timer.Total(kFast);
  state.counters["vs_plain"] = timer.Total(kPlain) / timer.Total(kFast);
  const char* kLabels[] = {"random", "frequent zero runs", "all zero"};
  state.SetLabel(kLabels[content]);
}

// UseManualTime makes the reported time the one passed to SetIterationTime, which is the fast
// routine's alone.
BENCHMARK(BM_EmulationPrevention)
    ->ArgName("content")
    ->DenseRange(kRandom, kAllZero)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The slices are built once per process, 60 pictures of two streams giving 120, and are reused by
// every run of this benchmark.
void BM_EmulationPreventionRealSlices(benchmark::State& state) {
  static const std::vector<std::vector<UCHAR>> slices = primitives_bench::RealSlices(60);
  size_t total = 0;
  std::vector<size_t> sizes;
  for (const auto& slice : slices) {
    total += slice.size();
    sizes.push_back(slice.size());
  }
  // Every slice is written at the start of the one buffer, so it only needs the largest slice's
  // limit; sizing it from the total covers that.
  std::vector<UCHAR> destination(total * 3 / 2 + 16, 0);
  SplitTimer timer;
  for (auto _ : state) {
    double seconds = timer.Time(kFast, [&] {
      for (const auto& slice : slices) {
        const ULONG n = static_cast<ULONG>(slice.size());
        // Each call gets a limit from its own slice: an 800-byte slice gets 800 * 3 / 2 + 4 =
        // 1204.
        benchmark::DoNotOptimize(TW5864_InsertEmulationPrevention(destination.data(), slice.data(), n, n * 3 / 2 + 4));
      }
    });
    timer.Time(kMemcpy, [&] {
      for (const auto& slice : slices) std::memcpy(destination.data(), slice.data(), slice.size());
    });
    timer.Time(kPlain, [&] {
      for (const auto& slice : slices) {
        const ULONG n = static_cast<ULONG>(slice.size());
        benchmark::DoNotOptimize(
            TW5864_InsertEmulationPreventionPlain(destination.data(), slice.data(), n, n * 3 / 2 + 4));
      }
    });
    state.SetIterationTime(seconds);
  }
  // nth_element only places the middle element; with 120 sizes that is index 60, the upper of the
  // two middles.
  std::nth_element(sizes.begin(), sizes.begin() + static_cast<long>(sizes.size() / 2), sizes.end());
  state.counters["median_bytes"] = static_cast<double>(sizes[sizes.size() / 2]);
  state.counters["vs_memcpy"] = timer.Total(kMemcpy) / timer.Total(kFast);
  state.counters["vs_plain"] = timer.Total(kPlain) / timer.Total(kFast);
  state.SetLabel("real slices");
}

BENCHMARK(BM_EmulationPreventionRealSlices)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
