// The machine's time as the capture job sees it: read from the machine itself when it runs in
// this process, and from the capture's clock object when it runs in a service. There every read
// through the door would cost a round trip per picture, so the time is carried forward from the
// last reading at the rate the service announced, and read again at each wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/ks/user/ks_user.h"
#include "sim/machine.h"

namespace capture {

class MachineTime {
 public:
  virtual ~MachineTime() = default;
  // Machine time in 100 ns units; never less than an earlier answer.
  virtual std::int64_t Now() = 0;
  // Lets `ticks` of machine time pass.
  virtual void Wait(std::int64_t ticks) = 0;
};

// The machine running in this process.
class LocalMachineTime final : public MachineTime {
 public:
  explicit LocalMachineTime(sim::Machine& machine) : machine_(machine) {}
  std::int64_t Now() override;
  void Wait(std::int64_t ticks) override;

 private:
  sim::Machine& machine_;
};

// A machine service, through a clock object the service made for this process.
class ServiceMachineTime final : public MachineTime {
 public:
  // Null when the clock cannot be read.
  static std::unique_ptr<ServiceMachineTime> Create(HANDLE clock, double rate);
  std::int64_t Now() override;
  void Wait(std::int64_t ticks) override;

 private:
  using RealClock = std::chrono::steady_clock;
  ServiceMachineTime(HANDLE clock, double rate) : clock_(clock), rate_(rate) {}
  bool Read();

  const HANDLE clock_;
  const double rate_;
  std::mutex mutex_;
  std::int64_t read_machine_ = 0;    // the last reading
  RealClock::time_point read_real_;  // when it was taken
  std::int64_t last_answer_ = 0;
};

}  // namespace capture
