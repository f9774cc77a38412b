// The machine clock: one time base for the kernel, kernel streaming and the device models.
//
// Virtual mode: time stands still while any participating thread can run; when every one of them
// waits, time jumps to the earliest deadline (a time-out, a delay, a device event). Paced mode:
// real time multiplied by a rate factor.
//
// Every waitable state of the machine (kernel events, semaphores, thread objects, device event
// queues, interrupt lines) changes under the one dispatcher lock returned by mutex(), and every
// wait goes through WaitUntil(), so the clock always knows who can run.
//
// A wait may name the object its condition reads (its key). A keyed condition is tested only when
// that object announces a change (NotifyLocked(key)) and a keyed waiter is woken by time only when
// its own deadline comes, so a change costs the same however many threads wait on other objects.
// Unkeyed conditions are tested at every change and every time step, as they may read anything.
//
// On one processor (virtual mode only): every participating thread runs on the processor the
// clock was made on. Time stands still while any participant runs, so they mostly take turns, and
// a turn handed to a thread on the same processor is a context switch, where handing it to another
// processor is a wake-up sent there (an inter-processor interrupt, which a hypervisor makes dear):
// the machine then costs less CPU and no more real time. A thread that leaves the clock gets its
// processors back. Paced mode keeps the host's scheduling, where parallel threads shorten delays.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace sim {

using SimTime = std::int64_t;  // 100 ns units since the machine booted
constexpr SimTime kForever = INT64_MAX;
constexpr SimTime kTicksPerSecond = 10'000'000;
constexpr SimTime kTicksPerMillisecond = 10'000;
constexpr SimTime kTicksPerMicrosecond = 10;

enum class ClockMode { kVirtual, kPaced };

class Clock;

// The dispatcher lock. The wake-ups decided while it is held are carried out as it is released, so
// a woken thread does not run straight into the lock its waker still holds, and nobody waits on the
// lock while the waker is in the system call that wakes.
class ClockMutex {
 public:
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock();

 private:
  friend class Clock;
  std::mutex mutex_;
  std::vector<std::condition_variable*> pending_;  // notified after the lock
};

using ClockLock = std::unique_lock<ClockMutex>;

// Reserved at the creating thread so that a new thread counts as runnable before it starts.
class ParticipantTicket {
 public:
  ParticipantTicket() = default;
  ParticipantTicket(ParticipantTicket&& other) noexcept;
  ParticipantTicket& operator=(ParticipantTicket&& other) noexcept;
  ~ParticipantTicket();

 private:
  friend class Clock;
  Clock* clock_ = nullptr;
  std::string name_;
};

class Clock {
 public:
  using EventId = std::uint64_t;
  using EventFn = std::function<void(SimTime when)>;
  using DeadlockHandler = std::function<void(const std::string& report)>;

  explicit Clock(ClockMode mode, double rate = 1.0, bool one_processor = false);
  ~Clock();
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  ClockMode mode() const { return mode_; }
  ClockMutex& mutex() { return mutex_; }

  SimTime Now() const;
  // A performance-counter read: in virtual mode it moves time on by a small quantum (never past
  // a pending deadline), so a busy-wait on the counter ends.
  SimTime ReadCounter();
  // A busy-wait of the given length (no yielding to other machine threads).
  void Stall(SimTime duration);

  // The calling thread takes part in the virtual clock until Leave().
  void Join(std::string name);
  void Leave();
  bool IsParticipant() const;
  // For a thread about to be created: counts as a runnable participant from now on.
  ParticipantTicket Reserve(std::string name);
  // Called first thing by the new thread.
  void Attach(ParticipantTicket& ticket);

  // With mutex() held: wait until ready() or the machine time reaches deadline.
  // Returns true when ready() holds, false on time-out. With a key, ready() must read only state
  // whose every change that can make it true is announced with NotifyLocked(key), and not time.
  bool WaitUntil(ClockLock& lock, const std::function<bool()>& ready,
                 SimTime deadline, const std::string& what, const void* key = nullptr);
  // With mutex() held, after changing waitable state: wakes the waiters whose condition holds.
  void NotifyLocked();
  // The same for a change of one object: tests only its waiters and the unkeyed ones.
  void NotifyLocked(const void* key);

  // Device events run in order on the clock's event thread, each stamped with its own time.
  EventId Schedule(SimTime when, EventFn fn);
  EventId ScheduleLocked(SimTime when, EventFn fn);
  bool Cancel(EventId id);
  bool CancelLocked(EventId id);

  // Default: print the report and abort.
  void SetDeadlockHandler(DeadlockHandler handler);
  void SetDeadlockGrace(std::chrono::milliseconds grace) { deadlock_grace_ = grace; }

  // Virtual time moved by a counter read; for tests.
  static constexpr SimTime kCounterQuantum = 1 * kTicksPerMicrosecond;

 private:
  struct Record {
    std::string name;
    bool participant = false;
    bool waiting = false;
    const std::function<bool()>* ready = nullptr;
    SimTime deadline = kForever;
    std::string what;
    std::condition_variable cv;
    bool wake_queued = false;  // its cv is notified at the next release of the lock
    const void* key = nullptr;
    std::size_t index = 0;  // in waiters_ (or unkeyed_ for the unkeyed)
    std::size_t unkeyed_index = 0;
    std::multimap<SimTime, Record*>::iterator by_deadline;
    std::unordered_multimap<const void*, Record*>::iterator by_key;
    bool woken = false;  // keyed, woken with its condition true, has not run since
    std::vector<std::uint8_t> processors;  // the thread's own, while it runs on the clock's one
  };

  Record& CurrentRecord();
  SimTime NowLocked() const;
  void MaybeAdvanceLocked();
  SimTime EarliestDeadlineLocked() const;
  void WakeDueLocked();
  void NotifyDeadlinesLocked();
  void TestAndWakeLocked(Record& waiter);
  void WakeLocked(Record& waiter);
  bool EventThreadDueLocked() const;
  void AddWaiterLocked(Record& record);
  void RemoveWaiterLocked(Record& record);
  void ClearWokenLocked(Record& record);
  void AdvanceToLocked(SimTime t);
  bool IdleLocked() const;
  std::string DeadlockReportLocked() const;
  std::chrono::steady_clock::time_point RealTimeFor(SimTime t) const;
  void EventLoop();
  bool EventDueLocked() const;
  void ReleaseTicket(ParticipantTicket& ticket);
  void MoveToProcessor(Record& record) const;
  friend class ParticipantTicket;

  const ClockMode mode_;
  const double rate_;
  const int processor_;  // every participant runs there; -1: the host's scheduling
  const std::chrono::steady_clock::time_point real_start_;
  const std::uint64_t generation_;

  mutable ClockMutex mutex_;
  std::atomic<SimTime> now_{0};
  std::map<std::thread::id, std::unique_ptr<Record>> records_;
  std::vector<Record*> waiters_;                      // every waiter, in no order
  std::vector<Record*> unkeyed_;                      // waiters whose condition may read anything
  std::unordered_multimap<const void*, Record*> keyed_;
  std::multimap<SimTime, Record*> deadlines_;         // waiters with a deadline
  std::vector<Record*> woken_;                        // keyed waiters woken and not yet running
  int participants_ = 0;
  int blocked_ = 0;
  std::uint64_t progress_ = 0;

  struct Event {
    EventId id;
    EventFn fn;
  };
  std::map<std::pair<SimTime, EventId>, Event> events_;
  std::map<EventId, SimTime> event_times_;
  EventId next_event_id_ = 1;
  std::uint64_t events_generation_ = 0;
  bool stopping_ = false;
  bool event_running_ = false;
  const Record* event_record_ = nullptr;

  DeadlockHandler deadlock_handler_;
  std::chrono::milliseconds deadlock_grace_{3000};
  bool deadlock_reported_ = false;

  std::thread event_thread_;
};

// The clock of the machine that is running now (set by sim::Machine).
Clock& CurrentClock();
Clock* CurrentClockOrNull();
void SetCurrentClock(Clock* clock);

}  // namespace sim
