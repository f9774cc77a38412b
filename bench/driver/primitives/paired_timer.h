// Times routines in alternation within one benchmark run, so that each ratio compares runs made
// under the same conditions (the machine is shared).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace primitives_bench {

class SplitTimer {
 public:
  // Runs fn and adds its duration to the total of the routine numbered index.
  template <typename Fn>
  double Time(int index, Fn&& fn) {
    auto start = std::chrono::steady_clock::now();
    fn();
    benchmark::ClobberMemory();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    totals_[index] += seconds;
    return seconds;
  }
  double Total(int index) const { return totals_[index]; }

 private:
  double totals_[4] = {};
};

}  // namespace primitives_bench
