/*
 * Two clocks in 100 ns units: one reads and waits on the in-process machine's clock, the other
 * scales elapsed steady real time by a fixed rate and sleeps the real time that covers a given
 * span.
 */
#include "tools/feed/feed_clock.h"

#include <thread>

#include "platform/kernel/wdm.h"
#include "sim/machine.h"

namespace feed {

std::int64_t MachineFeedClock::Now() { return sim::Machine::Current().clock().Now(); }

void MachineFeedClock::WaitUntil(std::int64_t time) {
  const std::int64_t now = Now();
  if (time <= now) return;
  LARGE_INTEGER interval;
  // A negative interval asks for a delay relative to now, in the same 100 ns units that Now
  // returns; for example, 5 ms ahead gives -50,000.
  interval.QuadPart = -(time - now);
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

std::int64_t ServiceFeedClock::Now() {
  const auto real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Elapsed real seconds times the rate, in 100 ns units: at rate 2, 1.5 real seconds gives
  // 30,000,000.
  return static_cast<std::int64_t>(real * rate_ * 1e7);
}

void ServiceFeedClock::WaitUntil(std::int64_t time) {
  const std::int64_t now = Now();
  if (time <= now) return;
  std::this_thread::sleep_for(std::chrono::duration<double>(static_cast<double>(time - now) / 1e7 / rate_));
}

}  // namespace feed
