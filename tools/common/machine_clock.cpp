/*
 * Both clocks answer in machine ticks. LocalMachineClock asks the in-process machine and waits
 * with a relative kernel delay. ServiceMachineClock reads the service's clock once, then
 * extrapolates from that reading at the announced rate under a mutex, and reads again after each
 * wait.
 */
#include "tools/common/machine_clock.h"

#include <algorithm>
#include <thread>

#include "platform/kernel/wdm.h"

namespace tools {

std::int64_t LocalMachineClock::Now() { return machine_.clock().Now(); }

void LocalMachineClock::WaitUntil(std::int64_t time) {
  const std::int64_t now = Now();
  if (time <= now) return;
  LARGE_INTEGER interval;
  // A negative interval asks the kernel for a delay relative to now, in 100 ns units.
  interval.QuadPart = -(time - now);
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

std::unique_ptr<ServiceMachineClock> ServiceMachineClock::Create(HANDLE clock, double rate) {
  std::unique_ptr<ServiceMachineClock> time(new ServiceMachineClock(clock, rate));
  // The first reading must succeed because Now has nothing to extrapolate from otherwise.
  if (rate <= 0 || !time->Read()) return nullptr;
  return time;
}

bool ServiceMachineClock::Read() {
  KSPROPERTY property{KSPROPSETID_Clock, KSPROPERTY_CLOCK_TIME, KSPROPERTY_TYPE_GET};
  LONGLONG machine = 0;
  ULONG returned = 0;
  const RealClock::time_point asked = RealClock::now();
  const HRESULT result = KsSynchronousDeviceControl(clock_, IOCTL_KS_PROPERTY, &property, sizeof property, &machine,
                                                    sizeof machine, &returned);
  const RealClock::time_point answered = RealClock::now();
  if (result != S_OK || returned != sizeof machine) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  read_machine_ = machine;
  read_real_ = asked + (answered - asked) / 2;  // the service read its clock about half way
  return true;
}

std::int64_t ServiceMachineClock::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::chrono::duration<double> since = RealClock::now() - read_real_;
  // At rate 2, half a real second since the reading adds one machine second of ticks.
  const auto estimate = read_machine_ + static_cast<std::int64_t>(since.count() * rate_ * sim::kTicksPerSecond);
  // A fresh reading can fall below an earlier estimate; keeping the largest answer stops Now from
  // going backwards.
  last_answer_ = std::max(last_answer_, estimate);
  return last_answer_;
}

void ServiceMachineClock::WaitUntil(std::int64_t time) {
  const std::int64_t now = Now();
  if (time <= now) return;
  std::this_thread::sleep_for(
      std::chrono::duration<double>(static_cast<double>(time - now) / sim::kTicksPerSecond / rate_));
  // If this reading fails, the previous one stays in use.
  Read();  // a paced clock that fell behind real time is caught up with here
}

}  // namespace tools
