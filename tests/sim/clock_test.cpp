#include "sim/clock.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace sim {
namespace {

// Sleeps the calling participant on the clock until the given machine time.
void SleepUntil(Clock& clock, SimTime until) {
  std::unique_lock lock(clock.mutex());
  static const std::function<bool()> never = [] { return false; };
  clock.WaitUntil(lock, never, until, "a delay");
}

TEST(VirtualClock, DelayAndBusyWaitFinishAtOnceWithTheRightTime) {
  Clock clock(ClockMode::kVirtual);
  clock.Join("test");
  auto real_start = std::chrono::steady_clock::now();

  SimTime delayed_at = 0;
  SimTime busy_done_at = 0;
  ParticipantTicket ticket_a = clock.Reserve("delayer");
  std::thread delayer([&, t = std::move(ticket_a)]() mutable {
    clock.Attach(t);
    SimTime start = clock.Now();
    SleepUntil(clock, start + 20 * kTicksPerMillisecond);
    delayed_at = clock.Now() - start;
    clock.Leave();
  });
  ParticipantTicket ticket_b = clock.Reserve("spinner");
  std::thread spinner([&, t = std::move(ticket_b)]() mutable {
    clock.Attach(t);
    SimTime start = clock.ReadCounter();
    while (clock.ReadCounter() - start < 20 * kTicksPerMillisecond) {
    }
    busy_done_at = clock.Now() - start;
    clock.Leave();
  });
  clock.Leave();  // the test thread only watches
  delayer.join();
  spinner.join();

  // A delayer held off the processor before it registers its deadline may find the spinner's
  // counter reads a quantum past it.
  EXPECT_GE(delayed_at, 20 * kTicksPerMillisecond);
  EXPECT_LE(delayed_at, 20 * kTicksPerMillisecond + 2 * Clock::kCounterQuantum);
  EXPECT_GE(busy_done_at, 20 * kTicksPerMillisecond);
  EXPECT_LE(busy_done_at, 20 * kTicksPerMillisecond + 2 * Clock::kCounterQuantum);
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::seconds(5));
}

TEST(VirtualClock, TimeStandsStillWhileAParticipantRuns) {
  Clock clock(ClockMode::kVirtual);
  clock.Join("test");
  clock.Schedule(5 * kTicksPerMillisecond, [](SimTime) {});
  SimTime before = clock.Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // real time passes; machine time must not
  EXPECT_EQ(clock.Now(), before);
  clock.Leave();
}

TEST(VirtualClock, EventsRunInOrderStampedWithTheirTimeAndTheClockNeverPassesThem) {
  Clock clock(ClockMode::kVirtual);
  clock.Join("test");
  std::vector<std::pair<SimTime, SimTime>> seen;  // (stamp, clock at run)
  std::mutex seen_mutex;
  for (SimTime t : {30, 10, 20}) {
    clock.Schedule(t * kTicksPerMillisecond, [&](SimTime when) {
      std::lock_guard<std::mutex> lock(seen_mutex);
      seen.emplace_back(when, clock.Now());
    });
  }
  Clock::EventId cancelled = clock.Schedule(15 * kTicksPerMillisecond, [&](SimTime) { ADD_FAILURE(); });
  EXPECT_TRUE(clock.Cancel(cancelled));
  EXPECT_FALSE(clock.Cancel(cancelled));
  SleepUntil(clock, 40 * kTicksPerMillisecond);
  clock.Leave();
  std::lock_guard<std::mutex> lock(seen_mutex);
  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, static_cast<SimTime>(10 * (i + 1)) * kTicksPerMillisecond);
    EXPECT_EQ(seen[i].second, seen[i].first);
  }
}

TEST(VirtualClock, CounterReadsDoNotPassAPendingEvent) {
  Clock clock(ClockMode::kVirtual);
  clock.Join("test");
  std::atomic<SimTime> ran_at{-1};
  clock.Schedule(100 * kTicksPerMicrosecond, [&](SimTime) { ran_at = clock.Now(); });
  while (ran_at.load() < 0) clock.ReadCounter();
  EXPECT_EQ(ran_at.load(), 100 * kTicksPerMicrosecond);
  clock.Leave();
}

TEST(VirtualClock, AThreadWakingAtAnEventsInstantSeesTheEventDone) {
  Clock clock(ClockMode::kVirtual);
  clock.Join("test");
  for (int i = 1; i <= 50; ++i) {
    std::atomic<bool> done{false};
    SimTime at = clock.Now() + kTicksPerMillisecond;
    clock.Schedule(at, [&](SimTime) { done = true; });
    SleepUntil(clock, at);
    EXPECT_TRUE(done.load()) << "round " << i;
  }
  clock.Leave();
}

// A wait that names its object: its condition is tested when that object (or anybody unkeyed)
// announces a change, not when another object does; woken, it counts as able to run, so machine
// time does not move on before it has run.
TEST(VirtualClock, AKeyedWaiterIsTestedOnlyForItsObjectAndRunsBeforeTimeMovesOn) {
  Clock clock(ClockMode::kVirtual);
  clock.Join("test");
  int object = 0;
  int other_object = 0;
  bool signalled = false;
  std::atomic<int> tests{0};
  std::atomic<bool> waiting{false};
  SimTime woke_at = -1;
  ParticipantTicket ticket = clock.Reserve("keyed waiter");
  std::thread waiter([&, t = std::move(ticket)]() mutable {
    clock.Attach(t);
    std::unique_lock lock(clock.mutex());
    std::function<bool()> ready = [&] {
      ++tests;
      waiting = true;
      return signalled;
    };
    clock.WaitUntil(lock, ready, kForever, "its object", &object);
    woke_at = clock.Now();
    lock.unlock();
    clock.Leave();
  });
  // Machine time moves only once the waiter has parked.
  SleepUntil(clock, clock.Now() + 1);
  ASSERT_TRUE(waiting.load());
  {
    std::lock_guard lock(clock.mutex());
    const int before = tests.load();
    clock.NotifyLocked(&other_object);
    EXPECT_EQ(tests.load(), before) << "tested for another object's change";
    clock.NotifyLocked();
    EXPECT_EQ(tests.load(), before + 1) << "not tested for an unkeyed change";
    signalled = true;
    clock.NotifyLocked(&object);
  }
  const SimTime signalled_at = clock.Now();
  SleepUntil(clock, signalled_at + 10 * kTicksPerMillisecond);
  waiter.join();
  EXPECT_EQ(woke_at, signalled_at);
  clock.Leave();
}

// Threads that give a token back and, in the same hold of the lock, wait to take it again after
// somebody else has had it, while the others race for it: a wake-up lost on the way leaves a thread
// asleep beside a token it may take, which the clock reports as a deadlock (the process aborts).
TEST(VirtualClockDeathTest, ATokenPassedAroundUnderContentionLosesNoWakeUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr int kThreads = 4;
        constexpr int kRounds = 3000;
        Clock clock(ClockMode::kVirtual);
        clock.SetDeadlockGrace(std::chrono::milliseconds(500));
        bool token_free = true;
        int holder = -1;
        int done = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
          ParticipantTicket ticket = clock.Reserve("worker");
          threads.emplace_back([&, me = i, t = std::move(ticket)]() mutable {
            clock.Attach(t);
            std::unique_lock lock(clock.mutex());
            std::function<bool()> my_turn = [&] { return token_free && (holder != me || done == kThreads - 1); };
            for (int round = 0; round < kRounds; ++round) {
              clock.WaitUntil(lock, my_turn, kForever, "the token", &token_free);
              token_free = false;
              holder = me;
              lock.unlock();
              lock.lock();
              token_free = true;
              clock.NotifyLocked(&token_free);
            }
            ++done;
            clock.NotifyLocked(&token_free);
            clock.NotifyLocked(&done);
            lock.unlock();
            clock.Leave();
          });
        }
        clock.Join("main");
        {
          std::unique_lock lock(clock.mutex());
          std::function<bool()> all_done = [&] { return done == kThreads; };
          clock.WaitUntil(lock, all_done, kForever, "the workers", &done);
        }
        clock.Leave();
        for (auto& thread : threads) thread.join();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(VirtualClockDeathTest, AllThreadsWaitingForeverIsReportedWithEachWait) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Clock clock(ClockMode::kVirtual);
        clock.SetDeadlockGrace(std::chrono::milliseconds(200));
        ParticipantTicket ticket = clock.Reserve("worker");
        std::thread worker([&, t = std::move(ticket)]() mutable {
          clock.Attach(t);
          std::unique_lock lock(clock.mutex());
          std::function<bool()> never = [] { return false; };
          clock.WaitUntil(lock, never, kForever, "the start event");
        });
        clock.Join("main");
        std::unique_lock lock(clock.mutex());
        std::function<bool()> never = [] { return false; };
        clock.WaitUntil(lock, never, kForever, "the worker's reply");
      },
      "deadlocked(.|\n)*'worker' waits for the start event(.|\n)*'main' waits for the worker's reply|"
      "deadlocked(.|\n)*'main' waits for the worker's reply(.|\n)*'worker' waits for the start event");
}

// The processors the calling thread may run on.
std::vector<int> AllowedProcessors() {
  cpu_set_t set;
  std::vector<int> processors;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return processors;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) processors.push_back(cpu);
  }
  return processors;
}

// On one processor every participant (the clock's event thread, a thread that joins, one that
// attaches) runs on the same one, and a thread that leaves gets back the processors it had; a
// paced clock leaves the threads alone.
TEST(VirtualClock, OnOneProcessorEveryParticipantShares) {
  const std::vector<int> own = AllowedProcessors();
  ASSERT_FALSE(own.empty());
  {
    Clock clock(ClockMode::kVirtual, 1.0, true);
    std::vector<int> event_thread;
    clock.Join("test");
    const std::vector<int> joined = AllowedProcessors();
    clock.Schedule(kTicksPerMillisecond, [&event_thread](SimTime) { event_thread = AllowedProcessors(); });
    std::vector<int> attached;
    ParticipantTicket ticket = clock.Reserve("worker");
    std::thread worker([&, t = std::move(ticket)]() mutable {
      clock.Attach(t);
      attached = AllowedProcessors();
      SleepUntil(clock, 2 * kTicksPerMillisecond);
      clock.Leave();
    });
    SleepUntil(clock, 3 * kTicksPerMillisecond);
    worker.join();
    clock.Leave();
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(event_thread, joined);
    EXPECT_EQ(attached, joined);
    EXPECT_EQ(AllowedProcessors(), own);
  }
  Clock paced(ClockMode::kPaced, 1.0, true);
  paced.Join("test");
  EXPECT_EQ(AllowedProcessors(), own);
  paced.Leave();
}

TEST(PacedClock, RunsAtTheRateFactor) {
  Clock clock(ClockMode::kPaced, 5.0);
  clock.Join("test");
  auto real_start = std::chrono::steady_clock::now();
  SimTime start = clock.Now();
  SleepUntil(clock, start + 100 * kTicksPerMillisecond);  // 100 ms of machine time at rate 5
  auto real = std::chrono::steady_clock::now() - real_start;
  EXPECT_GE(clock.Now() - start, 100 * kTicksPerMillisecond);
  EXPECT_GE(real, std::chrono::milliseconds(15));
  EXPECT_LT(real, std::chrono::seconds(2));
  clock.Leave();
}

}  // namespace
}  // namespace sim
