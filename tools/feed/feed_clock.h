// The clock a feeder keeps time by, in 100 ns units of the machine's clock: the machine's own
// clock when the machine runs in this process, else the service's paced clock followed on this
// side (real time times the service's rate).
#pragma once

#include <chrono>
#include <cstdint>

namespace feed {

class FeedClock {
 public:
  virtual ~FeedClock() = default;
  virtual std::int64_t Now() = 0;
  // Returns at `time` or at once when it has passed.
  virtual void WaitUntil(std::int64_t time) = 0;
};

// The clock of the machine running in this process (the calling thread takes part in it).
class MachineFeedClock final : public FeedClock {
 public:
  std::int64_t Now() override;
  void WaitUntil(std::int64_t time) override;
};

// A machine service's paced clock: `rate` machine seconds per real second.
class ServiceFeedClock final : public FeedClock {
 public:
  explicit ServiceFeedClock(double rate) : rate_(rate), start_(std::chrono::steady_clock::now()) {}
  std::int64_t Now() override;
  void WaitUntil(std::int64_t time) override;

 private:
  double rate_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace feed
