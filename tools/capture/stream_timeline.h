// What a stream did over time: how long each delivery took from the card's completion to the
// application's read returning (machine time), and how many bits each second of presentation
// time carried.
#pragma once

#include <cstdint>
#include <vector>

namespace capture {

struct LatencySummary {
  std::int64_t p50 = 0;  // 100 ns units
  std::int64_t p99 = 0;
  std::int64_t max = 0;
  std::size_t count = 0;
};

class StreamTimeline {
 public:
  // `completed` is the card's completion as the stream's times mark it, `returned` the machine
  // time at which the read returned; `time` places the delivery in its second.
  void Add(std::int64_t time, std::size_t bytes, std::int64_t completed, std::int64_t returned);

  const std::vector<std::int64_t>& latencies() const { return latencies_; }
  const std::vector<std::uint64_t>& bits_per_second() const { return bits_per_second_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::vector<std::int64_t> latencies_;
  std::vector<std::uint64_t> bits_per_second_;
  std::int64_t first_time_ = -1;
  std::uint64_t bytes_ = 0;
};

// Nearest-rank percentiles of the latencies (all of them together).
LatencySummary SummarizeLatencies(std::vector<std::int64_t> latencies);

}  // namespace capture
