// The dispatcher's cost per state change against how many threads wait on other objects. A
// machine with every pin streaming has dozens of threads parked on their own events; a signal,
// a time step or a delay should cost the same with them as without them. Each benchmark measures
// the same loop with no idle waiters in the same run ("x_no_idle_waiters").
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "platform/kernel/wdm.h"
#include "sim/machine.h"

namespace {

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Threads of the machine, each parked on an event of its own until destroyed.
class IdleWaiters {
 public:
  IdleWaiters(sim::Clock& clock, int count) : events_(static_cast<std::size_t>(count)) {
    for (auto& event : events_) {
      KeInitializeEvent(&event, NotificationEvent, FALSE);
      sim::ParticipantTicket ticket = clock.Reserve("idle waiter");
      threads_.emplace_back([&clock, &event, t = std::move(ticket)]() mutable {
        clock.Attach(t);
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        clock.Leave();
      });
    }
  }
  ~IdleWaiters() {
    for (auto& event : events_) KeSetEvent(&event, 0, FALSE);
    for (auto& thread : threads_) thread.join();
  }

 private:
  std::vector<KEVENT> events_;
  std::vector<std::thread> threads_;
};

// Signals and resets an event nobody waits on: the cost of telling the waiters.
void SignalLoop() {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  for (int i = 0; i < 1000; ++i) {
    KeSetEvent(&event, 0, FALSE);
    KeResetEvent(&event);
  }
}

// One tick of delay at a time: every delay moves machine time and wakes the one due thread.
void DelayLoop() {
  LARGE_INTEGER interval;
  interval.QuadPart = -1;
  for (int i = 0; i < 1000; ++i) KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// Two machine threads hand a turn back and forth through two synchronization events.
void PingPongLoop(sim::Clock& clock) {
  KEVENT ping;
  KEVENT pong;
  KeInitializeEvent(&ping, SynchronizationEvent, FALSE);
  KeInitializeEvent(&pong, SynchronizationEvent, FALSE);
  constexpr int kTurns = 200;
  sim::ParticipantTicket ticket = clock.Reserve("pong");
  std::thread partner([&, t = std::move(ticket)]() mutable {
    clock.Attach(t);
    for (int i = 0; i < kTurns; ++i) {
      KeWaitForSingleObject(&ping, Executive, KernelMode, FALSE, nullptr);
      KeSetEvent(&pong, 0, FALSE);
    }
    clock.Leave();
  });
  for (int i = 0; i < kTurns; ++i) {
    KeSetEvent(&ping, 0, FALSE);
    KeWaitForSingleObject(&pong, Executive, KernelMode, FALSE, nullptr);
  }
  partner.join();
}

// Machine time moves only when every other thread waits: one tick of delay lets them all park.
void SettleIdleWaiters() {
  LARGE_INTEGER interval;
  interval.QuadPart = -1;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

template <typename Loop>
void Measure(benchmark::State& state, Loop loop) {
  sim::Machine machine;
  machine.clock().Join("benchmark");
  const int idle = static_cast<int>(state.range(0));
  double with_idle = 0;
  double without = 0;
  {
    for (auto _ : state) {
      // The reference first, then the same loop among the idle waiters.
      double start = CpuSeconds();
      loop(machine.clock());
      without += CpuSeconds() - start;
      IdleWaiters waiters(machine.clock(), idle);
      SettleIdleWaiters();
      start = CpuSeconds();
      loop(machine.clock());
      with_idle += CpuSeconds() - start;
    }
  }
  machine.clock().Leave();
  state.counters["x_no_idle_waiters"] = with_idle / without;
  state.counters["us_per_1000"] = with_idle / static_cast<double>(state.iterations()) * 1e6;
}

void BM_SignalAmongIdleWaiters(benchmark::State& state) {
  Measure(state, [](sim::Clock&) { SignalLoop(); });
}
BENCHMARK(BM_SignalAmongIdleWaiters)->Arg(64)->Arg(256)->Iterations(20)->UseRealTime();

void BM_DelayAmongIdleWaiters(benchmark::State& state) {
  Measure(state, [](sim::Clock&) { DelayLoop(); });
}
BENCHMARK(BM_DelayAmongIdleWaiters)->Arg(64)->Arg(256)->Iterations(20)->UseRealTime();

void BM_PingPongAmongIdleWaiters(benchmark::State& state) {
  Measure(state, [](sim::Clock& clock) { PingPongLoop(clock); });
}
BENCHMARK(BM_PingPongAmongIdleWaiters)->Arg(64)->Iterations(20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
