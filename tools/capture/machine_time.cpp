/*
 * Supplies machine time either from the in-process machine's clock or, for a service, by
 * extrapolating one clock-property reading with the steady clock at the announced rate. Create
 * takes the first reading, and each Wait takes a fresh one.
 */
#include "tools/capture/machine_time.h"

#include <algorithm>
#include <thread>

#include "platform/kernel/wdm.h"

namespace capture {

std::int64_t LocalMachineTime::Now() { return machine_.clock().Now(); }

void LocalMachineTime::Wait(std::int64_t ticks) {
  LARGE_INTEGER interval;
  // A negative interval is relative: wait this many 100 ns units from now.
  interval.QuadPart = -ticks;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

std::unique_ptr<ServiceMachineTime> ServiceMachineTime::Create(HANDLE clock, double rate) {
  std::unique_ptr<ServiceMachineTime> time(new ServiceMachineTime(clock, rate));
  // Null for a non-positive rate or a failed first Read, so Now always has a reading to
  // extrapolate from.
  if (rate <= 0 || !time->Read()) return nullptr;
  return time;
}

bool ServiceMachineTime::Read() {
  KSPROPERTY property{KSPROPSETID_Clock, KSPROPERTY_CLOCK_TIME, KSPROPERTY_TYPE_GET};
  LONGLONG machine = 0;
  ULONG returned = 0;
  RealClock::time_point asked = RealClock::now();
  HRESULT result = KsSynchronousDeviceControl(clock_, IOCTL_KS_PROPERTY, &property, sizeof property, &machine,
                                              sizeof machine, &returned);
  RealClock::time_point answered = RealClock::now();
  if (result != S_OK || returned != sizeof machine) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  read_machine_ = machine;
  read_real_ = asked + (answered - asked) / 2;  // the service read its clock about half way
  return true;
}

std::int64_t ServiceMachineTime::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::chrono::duration<double> since = RealClock::now() - read_real_;
  auto estimate = read_machine_ + static_cast<std::int64_t>(since.count() * rate_ * sim::kTicksPerSecond);
  // A fresh reading after Wait can put the estimate behind an earlier answer; keeping the maximum
  // stops Now from going backwards.
  last_answer_ = std::max(last_answer_, estimate);
  return last_answer_;
}

void ServiceMachineTime::Wait(std::int64_t ticks) {
  // Real time slept is machine time divided by the rate: at rate 2, one second's worth of ticks
  // sleeps half a second.
  std::this_thread::sleep_for(std::chrono::duration<double>(static_cast<double>(ticks) / sim::kTicksPerSecond / rate_));
  Read();  // a paced clock that fell behind real time is caught up with here
}

}  // namespace capture
