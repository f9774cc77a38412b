// The machine's clock as an application keeps time by it, in 100 ns units: the machine's own clock
// when the machine runs in this process, else a machine service's clock object. Reading that one
// through the door costs a round trip, so its time is carried forward from the last reading at the
// rate the service announced, and read again after each wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/ks/user/ks_user.h"
#include "sim/machine.h"

namespace tools {

class MachineClock {
 public:
  virtual ~MachineClock() = default;
  // Machine time; never less than an earlier answer.
  virtual std::int64_t Now() = 0;
  // Returns at machine time `time`, or at once when it has passed.
  virtual void WaitUntil(std::int64_t time) = 0;
  // Lets `ticks` of machine time pass.
  void Wait(std::int64_t ticks) { WaitUntil(Now() + ticks); }
};

// The machine running in this process; the waiting thread takes part in its clock.
class LocalMachineClock final : public MachineClock {
 public:
  explicit LocalMachineClock(sim::Machine& machine) : machine_(machine) {}
  std::int64_t Now() override;
  void WaitUntil(std::int64_t time) override;

 private:
  sim::Machine& machine_;
};

// A machine service's paced clock, through a clock object the service made for this process.
class ServiceMachineClock final : public MachineClock {
 public:
  // Null when the clock cannot be read or the rate is not positive.
  static std::unique_ptr<ServiceMachineClock> Create(HANDLE clock, double rate);
  std::int64_t Now() override;
  void WaitUntil(std::int64_t time) override;

 private:
  using RealClock = std::chrono::steady_clock;
  ServiceMachineClock(HANDLE clock, double rate) : clock_(clock), rate_(rate) {}
  bool Read();

  const HANDLE clock_;
  const double rate_;  // machine seconds per real second
  std::mutex mutex_;
  std::int64_t read_machine_ = 0;    // the last reading
  RealClock::time_point read_real_;  // when it was taken
  std::int64_t last_answer_ = 0;
};

}  // namespace tools
