// The frame rate a frame duration in 100 ns units stands for, as the exact fraction players
// expect (333667 -> 30000/1001, not 10000000/333667). A duration measured from presentation
// times within 0.04 % of a broadcast rate is taken as that rate.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace capture {

struct FrameRate {
  std::int64_t num = 0;
  std::int64_t den = 1;
};

inline FrameRate FrameRateOf(std::int64_t duration) {
  if (duration <= 0) return {};
  constexpr std::int64_t kUnits = 10'000'000;
  FrameRate nearest;
  double nearest_error = 1.0;
  for (std::int64_t rate : {24, 25, 30, 48, 50, 60}) {
    for (FrameRate candidate : {FrameRate{rate, 1}, FrameRate{rate * 1000, 1001}}) {
      double exact = static_cast<double>(kUnits) * candidate.den / candidate.num;
      double error = (duration > exact ? duration - exact : exact - duration) / exact;
      if (error < nearest_error) nearest = candidate, nearest_error = error;
    }
  }
  // 29.97 and 30 lie 0.1 % apart; a measured period is far closer than that to its own rate.
  if (nearest_error < 0.0004) return nearest;
  std::int64_t divisor = std::gcd(kUnits, duration);
  return {kUnits / divisor, duration / divisor};
}

// One frame of the rate, in 100 ns units.
inline std::int64_t FrameDurationOf(FrameRate rate) {
  return rate.num > 0 ? (rate.den * 10'000'000 + rate.num / 2) / rate.num : 0;
}

// The rate of pictures stamped `first` and `last` (100 ns units) with `count` pictures between
// and including them; `fallback` when there are too few.
inline FrameRate MeasuredFrameRate(std::int64_t first, std::int64_t last, std::uint64_t count, std::int64_t fallback) {
  if (count < 2 || last <= first) return FrameRateOf(fallback);
  return FrameRateOf((last - first) / static_cast<std::int64_t>(count - 1));
}

// The rate of pictures stamped when they complete (`times`, 100 ns units, in order). Such stamps
// jitter and come in bursts on a paced clock, far more than the 0.1 % between 29.97 and 30: a busy
// machine holds a picture back by a hundred milliseconds and the next ones then complete together,
// and the encoder's first picture is late. The interval is the median of the slopes between every
// two pictures after the first, which a few held-back pictures at either end or a burst in the
// middle do not move. Within a tenth of the format's `nominal` duration or of twice it (the
// compressed formats give the field period) it stands for that rate; one farther off, a signal of
// another standard, is the rate.
inline FrameRate CompletionFrameRate(const std::vector<std::int64_t>& times, std::int64_t nominal) {
  if (times.size() < 3) return FrameRateOf(nominal);
  std::vector<std::int64_t> slopes;
  for (std::size_t i = 1; i < times.size(); ++i) {
    for (std::size_t j = i + 1; j < times.size(); ++j) {
      slopes.push_back((times[j] - times[i]) / static_cast<std::int64_t>(j - i));
    }
  }
  auto middle = slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2);
  std::nth_element(slopes.begin(), middle, slopes.end());
  const std::int64_t typical = *middle;
  for (std::int64_t candidate : {nominal, 2 * nominal}) {
    if (candidate > 0 && (typical > candidate ? typical - candidate : candidate - typical) * 10 <= candidate) {
      return FrameRateOf(candidate);
    }
  }
  return FrameRateOf(typical);
}

}  // namespace capture
