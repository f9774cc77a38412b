// Encode speed of the engine core. The card model encodes up to four 704x480 and four 352x240
// pictures per 1/30 s of simulated time, so a P picture at 704x480 should cost well under 5 ms.
// Each benchmark reports macroblocks per second and its time per picture as a multiple of a plain
// copy of the same picture, timed after every picture of the same run (so both see the same load),
// both in CPU time of the benchmark's thread, which other processes on a shared machine do not
// inflate.

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstring>
#include <vector>

#include "sim/tw5864/h264/slice_encoder.h"
#include "tests/sim/h264/synthetic_video.h"

namespace sim::tw5864::h264 {
namespace {

// CPU time of the calling thread, in seconds.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
using testing::SyntheticVideo;

// A plain copy of one I420 picture, the reference every picture's time is compared with.
class PictureCopy {
 public:
  PictureCopy(int width, int height)
      : from_(static_cast<size_t>(width) * height * 3 / 2, 1), to_(from_.size()) {}
  // Copies once and adds the time taken.
  void Time() {
    const double start = ThreadSeconds();
    from_[copies_ % from_.size()] = static_cast<uint8_t>(copies_);
    std::memcpy(to_.data(), from_.data(), from_.size());
    benchmark::DoNotOptimize(to_.data());
    benchmark::ClobberMemory();
    seconds_ += ThreadSeconds() - start;
    ++copies_;
  }
  double Seconds() const { return seconds_; }

 private:
  std::vector<uint8_t> from_;
  std::vector<uint8_t> to_;
  double seconds_ = 0;
  size_t copies_ = 0;
};

void ReportRates(benchmark::State& state, int width, int height, double elapsedSeconds, const PictureCopy& copy) {
  const double pictures = static_cast<double>(state.iterations());
  const double macroblocks = pictures * (width / 16) * (height / 16);
  state.counters["MB/s"] = benchmark::Counter(macroblocks / elapsedSeconds);
  state.counters["pictures/s"] = benchmark::Counter(pictures / elapsedSeconds);
  state.counters["x_memcpy"] = benchmark::Counter(elapsedSeconds / copy.Seconds());
}

void BM_EncodeIdr(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  SyntheticVideo video(width, height, SyntheticVideo::Content::kMovingBox);
  const Picture source = video.Render(0);
  ReferenceState reference;
  BitWriter out;
  out.Reserve(1 << 20);
  PictureCopy copy(width, height);
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    out.Clear();
    benchmark::DoNotOptimize(EncodeSliceData(source, EncodeParams{SliceType::kIdr, 26}, reference, out));
    seconds += ThreadSeconds() - start;
    copy.Time();
  }
  ReportRates(state, width, height, seconds, copy);
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(out.ByteCount()));
}

// P pictures alternate between two source pictures: with the moving box only the box area is
// coded; with noise every macroblock is coded (the worst case, and never a skip). With two buffers
// each picture predicts from one reference state and reconstructs into the other, as the card's
// engine does, instead of coding over its reference.
void BM_EncodeP(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const bool noise = state.range(2) != 0;
  const bool twoBuffers = state.range(3) != 0;
  const auto content = noise ? SyntheticVideo::Content::kNoiseCuts : SyntheticVideo::Content::kMovingBox;
  SyntheticVideo first(width, height, content);
  SyntheticVideo second(width, height, content);
  const Picture sources[2] = {first.Render(noise ? 0 : 1), second.Render(2)};
  ReferenceState states[2];
  int current = 0;  // the state holding the last reconstruction
  BitWriter out;
  out.Reserve(1 << 20);
  EncodeSliceData(sources[0], EncodeParams{SliceType::kIdr, 26}, states[current], out);
  int index = 1;
  PictureCopy copy(width, height);
  double seconds = 0;
  EncodeResult result;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    out.Clear();
    const int into = twoBuffers ? current ^ 1 : current;
    result = EncodeSliceData(sources[index], EncodeParams{SliceType::kP, 26}, states[current], states[into], out);
    current = into;
    benchmark::DoNotOptimize(result);
    seconds += ThreadSeconds() - start;
    index ^= 1;
    copy.Time();
  }
  ReportRates(state, width, height, seconds, copy);
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(out.ByteCount()));
  // What the last picture was made of, so a change in speed can be told from a change in content.
  state.counters["intra"] = benchmark::Counter(result.intraMacroblocks);
  state.counters["inter"] = benchmark::Counter(result.interMacroblocks);
  state.counters["skipped"] = benchmark::Counter(result.skippedMacroblocks);
}

void BM_CopyPicture(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const size_t size = static_cast<size_t>(width) * height * 3 / 2;
  std::vector<uint8_t> from(size, 1);
  std::vector<uint8_t> to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

BENCHMARK(BM_EncodeIdr)->Args({704, 480})->Args({352, 240})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeP)
    ->ArgNames({"width", "height", "noise", "two_buffers"})
    ->Args({704, 480, 0, 0})
    ->Args({704, 480, 0, 1})
    ->Args({352, 240, 0, 0})
    ->Args({704, 480, 1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPicture)->Args({704, 480})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sim::tw5864::h264

BENCHMARK_MAIN();
