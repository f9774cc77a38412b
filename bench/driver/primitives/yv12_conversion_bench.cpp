// The preview picture's YV12 conversion against memcpy of the same bytes and against libyuv's
// NV12ToI420 writing the same planes (its output checked byte for byte against ours), with the
// picture in cache and with pictures streamed from main memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <libyuv/convert.h>

#include "bench/driver/primitives/paired_timer.h"
#include "driver/primitives/yv12_conversion.h"

namespace {

using primitives_bench::SplitTimer;

// Several times the last-level cache of one core complex (32 MB on the machines we use), so a
// rotated frame is gone from every cache level when its turn comes again.
constexpr size_t kStreamedPoolBytes = 256u << 20;

enum Routine { kConversion, kMemcpy, kLibyuv };

// YV12 from the chip's layout by libyuv: luma, then Cr and Cb planes split from the pairs.
void ConvertWithLibyuv(const UCHAR* pSource, int nWidth, int nHeight, PUCHAR pDestination) {
  const int nLuma = nWidth * nHeight;
  PUCHAR pCr = pDestination + nLuma;
  PUCHAR pCb = pCr + nLuma / 4;
  libyuv::NV12ToI420(pSource, nWidth, pSource + nLuma, nWidth, pDestination, nWidth, pCb, nWidth / 2, pCr, nWidth / 2,
                     nWidth, nHeight);
}

void BM_Yv12Conversion(benchmark::State& state) {
  const ULONG nWidth = static_cast<ULONG>(state.range(0));
  const ULONG nHeight = static_cast<ULONG>(state.range(1));
  const bool bStreamed = state.range(2) != 0;
  const size_t nFrameBytes = size_t{nWidth} * nHeight * 3 / 2;
  // Each pool holds the sources and the destinations; the routines use different thirds.
  const size_t nFrames = bStreamed ? kStreamedPoolBytes / 2 / nFrameBytes : 1;
  std::vector<UCHAR> sources(nFrames * nFrameBytes), destinations(nFrames * nFrameBytes, 0);
  std::mt19937 random(1);
  for (UCHAR& b : sources) b = static_cast<UCHAR>(random());

  {
    std::vector<UCHAR> ours(nFrameBytes), theirs(nFrameBytes);
    ConvertChip420ToYv12(sources.data(), nWidth, nHeight, ours.data(), static_cast<ULONG>(nFrameBytes));
    ConvertWithLibyuv(sources.data(), static_cast<int>(nWidth), static_cast<int>(nHeight), theirs.data());
    if (ours != theirs) state.SkipWithError("libyuv's output differs from ours");
  }

  SplitTimer timer;
  size_t nFrame = 0;
  for (auto _ : state) {
    size_t nConverted = nFrame % nFrames, nCopied = (nFrame + nFrames / 3) % nFrames,
           nLibyuv = (nFrame + 2 * nFrames / 3) % nFrames;
    double seconds = timer.Time(kConversion, [&] {
      benchmark::DoNotOptimize(ConvertChip420ToYv12(sources.data() + nConverted * nFrameBytes, nWidth, nHeight,
                                                    destinations.data() + nConverted * nFrameBytes,
                                                    static_cast<ULONG>(nFrameBytes)));
    });
    timer.Time(kMemcpy, [&] {
      std::memcpy(destinations.data() + nCopied * nFrameBytes, sources.data() + nCopied * nFrameBytes, nFrameBytes);
    });
    timer.Time(kLibyuv, [&] {
      ConvertWithLibyuv(sources.data() + nLibyuv * nFrameBytes, static_cast<int>(nWidth), static_cast<int>(nHeight),
                        destinations.data() + nLibyuv * nFrameBytes);
    });
    state.SetIterationTime(seconds);
    ++nFrame;
  }
  double bytes = static_cast<double>(nFrameBytes) * static_cast<double>(state.iterations());
  state.counters["conversion"] =
      benchmark::Counter(bytes / timer.Total(kConversion), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.counters["memcpy"] =
      benchmark::Counter(bytes / timer.Total(kMemcpy), benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.counters["vs_memcpy"] = timer.Total(kMemcpy) / timer.Total(kConversion);
  state.counters["vs_libyuv"] = timer.Total(kLibyuv) / timer.Total(kConversion);
  state.SetLabel(bStreamed ? "streamed" : "in cache");
}

BENCHMARK(BM_Yv12Conversion)
    ->ArgNames({"width", "height", "streamed"})
    ->Args({704, 480, 0})
    ->Args({704, 576, 0})
    ->Args({704, 480, 1})
    ->Args({704, 576, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
