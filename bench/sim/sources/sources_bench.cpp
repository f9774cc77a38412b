// Speed of the signal sources. The card model renders up to 16 pictures per frame period, so a
// picture should cost a small multiple of copying its bytes; "x_memcpy" is that multiple,
// measured against a memcpy of the same bytes in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "sim/tw5864/sources/burned_code.h"
#include "sim/tw5864/sources/pattern.h"
#include "sim/tw5864/sources/tone.h"

namespace {

using sim::tw5864::I420FrameSize;
using sim::tw5864::LineStandard;
using sim::tw5864::PackedI420Planes;
using sim::tw5864::PatternRequest;
using Clock = std::chrono::steady_clock;

// Wall time per copy on the steady clock, averaged over 2000 copies. One source byte changes
// before each copy so no copy repeats the last.
double SecondsPerMemcpy(std::size_t bytes) {
  std::vector<std::uint8_t> source(bytes, 1), destination(bytes);
  constexpr int kRepeats = 2000;
  const auto start = Clock::now();
  for (int i = 0; i < kRepeats; ++i) {
    source[i % bytes] = static_cast<std::uint8_t>(i);
    std::memcpy(destination.data(), source.data(), bytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / kRepeats;
}

void BM_RenderPattern(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  // The 625-line standard is chosen when the height is a multiple of 288: 576 gives k625, while
  // 480 (remainder 192) and 240 give k525.
  const PatternRequest request{5, width, height,
                               height % 288 == 0 ? LineStandard::k625 : LineStandard::k525};
  std::vector<std::uint8_t> picture(I420FrameSize(width, height));
  const auto planes = PackedI420Planes(picture.data(), width, height);
  // The baseline is taken in the same process just before the render loop.
  const double memcpySeconds = SecondsPerMemcpy(picture.size());

  std::uint32_t frame = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    // The frame number advances so each picture is a new frame of the pattern.
    RenderTestPattern(request, frame++, planes);
    benchmark::DoNotOptimize(picture.data());
    benchmark::ClobberMemory();
  }
  // For example, 0.5 ms per render against 0.1 ms per copy gives an x_memcpy of 5.
  const double renderSeconds =
      std::chrono::duration<double>(Clock::now() - start).count() / state.iterations();
  // kIsRate divides the count by the benchmark's time, giving pictures per second.
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["x_memcpy"] = renderSeconds / memcpySeconds;
}
BENCHMARK(BM_RenderPattern)->Args({704, 480})->Args({352, 240})->Args({720, 576});

void BM_MemcpyPicture704x480(benchmark::State& state) {
  std::vector<std::uint8_t> source(I420FrameSize(704, 480), 1), destination(source.size());
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), source.size());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyPicture704x480);

void BM_ReadBurnedCode704x480(benchmark::State& state) {
  // The picture is rendered once outside the loop, so only reading the code is timed.
  const auto picture = RenderTestPattern(PatternRequest{9, 704, 480, LineStandard::k525}, 4242);
  for (auto _ : state) {
    benchmark::DoNotOptimize(sim::tw5864::ReadBurnedCode(picture.data(), 704, 704, 480));
  }
}
BENCHMARK(BM_ReadBurnedCode704x480);

// One audio block of the engine (249 samples).
void BM_FillToneBlock(benchmark::State& state) {
  std::vector<std::int16_t> block(249);
  std::uint64_t first = 0;
  for (auto _ : state) {
    sim::tw5864::FillTone(7, first, block.data(), block.size());
    // The start sample advances by the block length so consecutive blocks continue one tone.
    first += block.size();
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_FillToneBlock);

}  // namespace

BENCHMARK_MAIN();
