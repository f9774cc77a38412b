/*
 * Records each delivery's completion-to-return latency and adds its bits to a bucket for its
 * second of presentation time, counted from the first delivery. SummarizeLatencies sorts a copy of
 * the latencies to produce nearest-rank p50, p99 and max.
 */
#include "tools/capture/stream_timeline.h"

#include <algorithm>

namespace capture {

namespace {
constexpr std::int64_t kSecond = 10'000'000;
}

void StreamTimeline::Add(std::int64_t time, std::size_t bytes, std::int64_t completed, std::int64_t returned) {
  // A return stamped before the completion counts as zero latency.
  latencies_.push_back(std::max<std::int64_t>(returned - completed, 0));
  if (first_time_ < 0) first_time_ = time;
  // A time earlier than the first delivery falls into second 0; growing the vector leaves zero
  // buckets for seconds that had no deliveries.
  std::size_t second = static_cast<std::size_t>(std::max<std::int64_t>(time - first_time_, 0) / kSecond);
  if (bits_per_second_.size() <= second) bits_per_second_.resize(second + 1, 0);
  bits_per_second_[second] += 8 * static_cast<std::uint64_t>(bytes);
  bytes_ += bytes;
}

LatencySummary SummarizeLatencies(std::vector<std::int64_t> latencies) {
  LatencySummary summary;
  summary.count = latencies.size();
  if (latencies.empty()) return summary;
  std::sort(latencies.begin(), latencies.end());
  // Nearest rank is ceil(n*p/100) as a 1-based index; with 10 values p50 is index 4 and p99 is
  // index 9, the largest value.
  auto rank = [&](std::size_t percent) { return latencies[(latencies.size() * percent + 99) / 100 - 1]; };
  summary.p50 = rank(50);
  summary.p99 = rank(99);
  summary.max = latencies.back();
  return summary;
}

}  // namespace capture
