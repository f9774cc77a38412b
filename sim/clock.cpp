#include "sim/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim/processor_pin.h"

namespace sim {

namespace {

std::atomic<std::uint64_t> g_clock_generation{1};
std::atomic<Clock*> g_current_clock{nullptr};

struct ThreadCache {
  std::uint64_t generation = 0;
  void* record = nullptr;
};
thread_local ThreadCache t_cache;

}  // namespace

Clock& CurrentClock() {
  Clock* clock = g_current_clock.load(std::memory_order_acquire);
  if (clock == nullptr) {
    std::fprintf(stderr, "sim: no machine is running\n");
    std::abort();
  }
  return *clock;
}
Clock* CurrentClockOrNull() { return g_current_clock.load(std::memory_order_acquire); }
void SetCurrentClock(Clock* clock) { g_current_clock.store(clock, std::memory_order_release); }

void ClockMutex::unlock() {
  // Copied out on the stack: this runs at thread exit too, where thread-local storage may be gone.
  constexpr std::size_t kOnStack = 16;
  const std::size_t count = pending_.size();
  if (count == 0) {
    mutex_.unlock();
  } else if (count <= kOnStack) {
    std::condition_variable* releasing[kOnStack];
    std::copy(pending_.begin(), pending_.end(), releasing);
    pending_.clear();
    mutex_.unlock();
    for (std::size_t i = 0; i < count; ++i) releasing[i]->notify_one();
  } else {
    std::vector<std::condition_variable*> releasing;
    releasing.swap(pending_);
    mutex_.unlock();
    for (std::condition_variable* cv : releasing) cv->notify_one();
  }
}

ParticipantTicket::ParticipantTicket(ParticipantTicket&& other) noexcept
    : clock_(other.clock_), name_(std::move(other.name_)) {
  other.clock_ = nullptr;
}
ParticipantTicket& ParticipantTicket::operator=(ParticipantTicket&& other) noexcept {
  if (this != &other) {
    if (clock_ != nullptr) clock_->ReleaseTicket(*this);
    clock_ = other.clock_;
    name_ = std::move(other.name_);
    other.clock_ = nullptr;
  }
  return *this;
}
ParticipantTicket::~ParticipantTicket() {
  if (clock_ != nullptr) clock_->ReleaseTicket(*this);
}

Clock::Clock(ClockMode mode, double rate, bool one_processor)
    : mode_(mode),
      rate_(rate > 0 ? rate : 1.0),
      processor_(one_processor && mode == ClockMode::kVirtual ? CurrentProcessor() : -1),
      real_start_(std::chrono::steady_clock::now()),
      generation_(g_clock_generation.fetch_add(1)) {
  ParticipantTicket ticket = Reserve("device events");
  event_thread_ = std::thread([this, t = std::move(ticket)]() mutable {
    Attach(t);
    EventLoop();
  });
}

Clock::~Clock() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    NotifyLocked();
  }
  event_thread_.join();
}

SimTime Clock::NowLocked() const {
  if (mode_ == ClockMode::kVirtual) return now_.load(std::memory_order_relaxed);
  auto elapsed = std::chrono::steady_clock::now() - real_start_;
  auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100;
  return static_cast<SimTime>(static_cast<double>(ticks) * rate_);
}

SimTime Clock::Now() const {
  if (mode_ == ClockMode::kVirtual) return now_.load(std::memory_order_acquire);
  return NowLocked();
}

std::chrono::steady_clock::time_point Clock::RealTimeFor(SimTime t) const {
  if (t == kForever) return std::chrono::steady_clock::time_point::max();
  auto real_ns = static_cast<std::int64_t>(static_cast<double>(t) * 100.0 / rate_);
  return real_start_ + std::chrono::nanoseconds(real_ns);
}

Clock::Record& Clock::CurrentRecord() {
  if (t_cache.generation == generation_) return *static_cast<Record*>(t_cache.record);
  auto& slot = records_[std::this_thread::get_id()];
  if (!slot) slot = std::make_unique<Record>();
  t_cache.generation = generation_;
  t_cache.record = slot.get();
  return *slot;
}

void Clock::MoveToProcessor(Record& record) const {
  if (processor_ >= 0 && record.processors.empty()) record.processors = PinToProcessor(processor_);
}

void Clock::Join(std::string name) {
  Record* joined = nullptr;
  {
    std::lock_guard lock(mutex_);
    Record& record = CurrentRecord();
    if (record.participant) return;
    record.participant = true;
    record.name = std::move(name);
    ++participants_;
    ++progress_;
    joined = &record;
  }
  MoveToProcessor(*joined);  // only this thread touches its processors
}

void Clock::Leave() {
  std::vector<std::uint8_t> processors;
  {
    std::lock_guard lock(mutex_);
    Record& record = CurrentRecord();
    if (!record.participant) return;
    record.participant = false;
    processors = std::move(record.processors);
    record.processors.clear();
    --participants_;
    ++progress_;
    MaybeAdvanceLocked();
  }
  RestoreProcessors(processors);
}

bool Clock::IsParticipant() const {
  if (t_cache.generation != generation_) return false;
  return static_cast<Record*>(t_cache.record)->participant;
}

ParticipantTicket Clock::Reserve(std::string name) {
  std::lock_guard lock(mutex_);
  ++participants_;
  ++progress_;
  ParticipantTicket ticket;
  ticket.clock_ = this;
  ticket.name_ = std::move(name);
  return ticket;
}

void Clock::Attach(ParticipantTicket& ticket) {
  Record* attached = nullptr;
  {
    std::lock_guard lock(mutex_);
    Record& record = CurrentRecord();
    record.participant = true;  // the count was taken by Reserve()
    record.name = std::move(ticket.name_);
    ticket.clock_ = nullptr;
    attached = &record;
  }
  MoveToProcessor(*attached);
}

void Clock::ReleaseTicket(ParticipantTicket& ticket) {
  // A reserved thread that never started.
  std::lock_guard lock(mutex_);
  --participants_;
  ++progress_;
  ticket.clock_ = nullptr;
  MaybeAdvanceLocked();
}

SimTime Clock::EarliestDeadlineLocked() const {
  SimTime earliest = deadlines_.empty() ? kForever : deadlines_.begin()->first;
  if (!events_.empty()) earliest = std::min(earliest, events_.begin()->first.first);
  return earliest;
}

void Clock::AddWaiterLocked(Record& record) {
  record.index = waiters_.size();
  waiters_.push_back(&record);
  if (record.deadline != kForever) record.by_deadline = deadlines_.emplace(record.deadline, &record);
  if (record.key != nullptr) {
    record.by_key = keyed_.emplace(record.key, &record);
  } else {
    record.unkeyed_index = unkeyed_.size();
    unkeyed_.push_back(&record);
  }
}

void Clock::RemoveWaiterLocked(Record& record) {
  // Swap-remove keeps the lists free of searches.
  auto swap_remove = [](std::vector<Record*>& list, std::size_t Record::*index, Record& gone) {
    Record* last = list.back();
    list[gone.*index] = last;
    last->*index = gone.*index;
    list.pop_back();
  };
  swap_remove(waiters_, &Record::index, record);
  if (record.deadline != kForever) deadlines_.erase(record.by_deadline);
  if (record.key != nullptr) {
    keyed_.erase(record.by_key);
  } else {
    swap_remove(unkeyed_, &Record::unkeyed_index, record);
  }
  ClearWokenLocked(record);
}

void Clock::ClearWokenLocked(Record& record) {
  if (!record.woken) return;
  record.woken = false;
  woken_.erase(std::find(woken_.begin(), woken_.end(), &record));
}

void Clock::WakeLocked(Record& waiter) {
  if (waiter.wake_queued) return;
  // The calling thread tests its own condition again before it sleeps.
  if (t_cache.generation == generation_ && t_cache.record == &waiter) return;
  waiter.wake_queued = true;
  mutex_.pending_.push_back(&waiter.cv);
}

void Clock::TestAndWakeLocked(Record& waiter) {
  if (!(*waiter.ready)()) return;
  WakeLocked(waiter);
  // Until it runs, the clock must count it as able to run (see MaybeAdvanceLocked).
  if (waiter.key != nullptr && !waiter.woken) {
    waiter.woken = true;
    woken_.push_back(&waiter);
  }
}

void Clock::NotifyDeadlinesLocked() {
  SimTime now = NowLocked();
  for (auto it = deadlines_.begin(); it != deadlines_.end() && it->first <= now; ++it) WakeLocked(*it->second);
}

bool Clock::EventThreadDueLocked() const {
  return event_record_ != nullptr && event_record_->waiting && !events_.empty() &&
         events_.begin()->first.first <= NowLocked();
}

void Clock::WakeDueLocked() {
  NotifyDeadlinesLocked();
  // The event thread is not told of a new earliest event on the virtual clock (see ScheduleLocked).
  if (EventThreadDueLocked()) WakeLocked(*const_cast<Record*>(event_record_));
  for (Record* waiter : unkeyed_) TestAndWakeLocked(*waiter);
}

void Clock::AdvanceToLocked(SimTime t) {
  if (t > now_.load(std::memory_order_relaxed)) now_.store(t, std::memory_order_release);
}

void Clock::MaybeAdvanceLocked() {
  if (mode_ != ClockMode::kVirtual) return;
  if (blocked_ < participants_) return;  // somebody can still run
  // A keyed waiter whose condition holds was woken by the change that made it hold.
  for (Record* waiter : woken_) {
    if ((*waiter->ready)()) {
      WakeLocked(*waiter);
      return;
    }
  }
  for (Record* waiter : unkeyed_) {
    if ((*waiter->ready)()) {
      WakeLocked(*waiter);
      return;
    }
  }
  SimTime earliest = EarliestDeadlineLocked();
  if (earliest == kForever) return;  // possibly deadlocked: the waiters' safety net decides
  AdvanceToLocked(earliest);
  WakeDueLocked();
}

bool Clock::IdleLocked() const {
  // Nobody but the event thread waits, and nobody runs: the machine has no work, nobody is stuck.
  // The event thread keeps looking, as a thread outside may schedule an event or join later.
  return waiters_.size() == 1 && waiters_.front() == event_record_;
}

std::string Clock::DeadlockReportLocked() const {
  std::ostringstream out;
  out << "sim: the machine is deadlocked at t=" << now_.load() << " (100 ns): every thread waits"
      << " with no deadline and no device event is pending\n";
  for (const Record* waiter : waiters_) {
    out << "  thread '" << (waiter->name.empty() ? "(application)" : waiter->name)
        << "' waits for " << waiter->what << "\n";
  }
  return out.str();
}

bool Clock::EventDueLocked() const {
  return event_running_ || (!events_.empty() && events_.begin()->first.first <= NowLocked());
}

bool Clock::WaitUntil(ClockLock& lock, const std::function<bool()>& ready,
                      SimTime deadline, const std::string& what, const void* key) {
  if (ready()) return true;
  if (NowLocked() >= deadline) return false;
  Record& record = CurrentRecord();
  record.waiting = true;
  record.ready = &ready;
  record.deadline = deadline;
  record.what = what;
  record.key = key;
  AddWaiterLocked(record);
  if (record.participant) ++blocked_;

  bool result = false;
  std::uint64_t stalled_progress = 0;
  auto stalled_since = std::chrono::steady_clock::time_point::max();
  // Wake-ups this thread decided are carried out first, with the lock released; then, as the state
  // may have changed meanwhile, the caller tests again before it comes back here to sleep. Whenever
  // the lock was let go, a wake-up queued for this thread meanwhile may have been spent before the
  // thread slept: the next change must queue one again.
  auto sleep_until = [&](std::chrono::steady_clock::time_point until) {
    if (!mutex_.pending_.empty()) {
      lock.unlock();
      lock.lock();
    } else {
      std::unique_lock<std::mutex> inner(mutex_.mutex_, std::adopt_lock);
      if (until == std::chrono::steady_clock::time_point::max()) {
        record.cv.wait(inner);
      } else {
        record.cv.wait_until(inner, until);
      }
      inner.release();
    }
    record.wake_queued = false;
    ClearWokenLocked(record);
  };
  // A thread whose time is up sees every device event due by then already processed.
  auto timed_out = [&] { return NowLocked() >= deadline && (&record == event_record_ || !EventDueLocked()); };
  for (;;) {
    if (ready()) {
      result = true;
      break;
    }
    if (timed_out()) break;
    if (mode_ == ClockMode::kVirtual) {
      MaybeAdvanceLocked();
      if (ready() || timed_out()) continue;
      bool all_blocked = blocked_ >= participants_ && EarliestDeadlineLocked() == kForever;
      if (!all_blocked) {
        stalled_since = std::chrono::steady_clock::time_point::max();
        sleep_until(std::chrono::steady_clock::time_point::max());
        continue;
      }
      // Everybody waits forever. Give threads outside the machine a grace period to act.
      auto real_now = std::chrono::steady_clock::now();
      if (stalled_since == std::chrono::steady_clock::time_point::max() ||
          stalled_progress != progress_) {
        stalled_since = real_now;
        stalled_progress = progress_;
      } else if (real_now - stalled_since >= deadlock_grace_ && !deadlock_reported_ && !IdleLocked()) {
        deadlock_reported_ = true;
        std::string report = DeadlockReportLocked();
        if (deadlock_handler_) {
          deadlock_handler_(report);
        } else {
          std::fputs(report.c_str(), stderr);
          std::abort();
        }
      }
      sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    } else {
      sleep_until(std::min(RealTimeFor(deadline), std::chrono::steady_clock::now() + std::chrono::seconds(1)));
    }
  }

  RemoveWaiterLocked(record);
  if (record.participant) --blocked_;
  record.waiting = false;
  record.wake_queued = false;
  record.ready = nullptr;
  record.key = nullptr;
  ++progress_;
  return result;
}

void Clock::NotifyLocked() {
  ++progress_;
  for (Record* waiter : waiters_) TestAndWakeLocked(*waiter);
}

void Clock::NotifyLocked(const void* key) {
  ++progress_;
  auto [first, last] = keyed_.equal_range(key);
  for (auto it = first; it != last; ++it) TestAndWakeLocked(*it->second);
  for (Record* waiter : unkeyed_) TestAndWakeLocked(*waiter);
}

SimTime Clock::ReadCounter() {
  if (mode_ != ClockMode::kVirtual) return Now();
  std::lock_guard lock(mutex_);
  SimTime now = now_.load(std::memory_order_relaxed);
  // A device event in progress happens at this instant: the counter waits for it to end.
  if (event_running_) return now;
  SimTime next = std::min(now + kCounterQuantum, std::max(now, EarliestDeadlineLocked()));
  if (next > now) {
    AdvanceToLocked(next);
    WakeDueLocked();
  }
  return now_.load(std::memory_order_relaxed);
}

void Clock::Stall(SimTime duration) {
  if (mode_ != ClockMode::kVirtual) {
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::nanoseconds(static_cast<std::int64_t>(duration * 100 / rate_));
    while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return;
  }
  SimTime end = Now() + duration;
  while (ReadCounter() < end) {
    // Time cannot pass a pending deadline: let the due thread run.
    std::this_thread::yield();
  }
}

Clock::EventId Clock::Schedule(SimTime when, EventFn fn) {
  std::lock_guard lock(mutex_);
  return ScheduleLocked(when, std::move(fn));
}

Clock::EventId Clock::ScheduleLocked(SimTime when, EventFn fn) {
  EventId id = next_event_id_++;
  bool new_head = events_.empty() || std::make_pair(when, id) < events_.begin()->first;
  events_.emplace(std::make_pair(when, id), Event{id, std::move(fn)});
  event_times_.emplace(id, when);
  if (new_head) {
    ++events_generation_;
    if (mode_ == ClockMode::kVirtual) {
      // Time stops at the new head anyway (it is the earliest deadline) and the step that reaches it
      // wakes the event thread: waking it now would only have it go back to sleep.
      if (when <= NowLocked()) NotifyLocked(&events_);
    } else {
      NotifyLocked(&events_);  // it sleeps until the old head in real time
      NotifyDeadlinesLocked();
    }
  }
  return id;
}

bool Clock::Cancel(EventId id) {
  std::lock_guard lock(mutex_);
  return CancelLocked(id);
}

bool Clock::CancelLocked(EventId id) {
  auto it = event_times_.find(id);
  if (it == event_times_.end()) return false;
  events_.erase(std::make_pair(it->second, id));
  event_times_.erase(it);
  ++events_generation_;
  NotifyLocked(&events_);
  NotifyDeadlinesLocked();
  return true;
}

void Clock::SetDeadlockHandler(DeadlockHandler handler) {
  std::lock_guard lock(mutex_);
  deadlock_handler_ = std::move(handler);
}

void Clock::EventLoop() {
  ClockLock lock(mutex_);
  event_record_ = &CurrentRecord();
  while (!stopping_) {
    std::uint64_t generation = events_generation_;
    SimTime head = events_.empty() ? kForever : events_.begin()->first.first;
    std::function<bool()> ready = [&] {
      return stopping_ || generation != events_generation_ ||
             (!events_.empty() && events_.begin()->first.first <= NowLocked());
    };
    WaitUntil(lock, ready, head, "the next device event", &events_);
    if (stopping_) break;
    if (events_.empty() || events_.begin()->first.first > NowLocked()) continue;
    auto node = events_.extract(events_.begin());
    event_times_.erase(node.mapped().id);
    ++events_generation_;
    SimTime when = node.key().first;
    EventFn fn = std::move(node.mapped().fn);
    event_running_ = true;
    lock.unlock();
    fn(when);
    lock.lock();
    event_running_ = false;
    // Threads whose time is up waited for this event; unkeyed conditions may read what it changed.
    NotifyLocked(&events_);
    NotifyDeadlinesLocked();
  }
  Record& record = CurrentRecord();
  if (record.participant) {
    record.participant = false;
    --participants_;
  }
}

}  // namespace sim
