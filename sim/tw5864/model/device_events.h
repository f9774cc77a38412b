#pragma once

// Device activity as clock events. Every event runs on the clock's event thread with the card's
// lock held; the lock lives in a block the pending events share, so an event that fires while
// the card is being destroyed finds it stopped instead of touching freed state.

#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "sim/clock.h"

namespace sim::tw5864 {

class DeviceEvents {
 public:
  using Handler = std::function<void(SimTime when)>;

  // `after_each` runs after every event, still under the lock (the card re-derives its line).
  DeviceEvents(Clock& clock, std::function<void()> after_each);
  ~DeviceEvents();
  DeviceEvents(const DeviceEvents&) = delete;
  DeviceEvents& operator=(const DeviceEvents&) = delete;

  // The card's lock: register accesses and events both hold it.
  std::mutex& mutex() const { return shared_->mutex; }
  Clock& clock() { return clock_; }

  // With the lock held. Returns an id for Cancel.
  Clock::EventId Schedule(SimTime when, Handler handler);
  void Cancel(Clock::EventId& id);  // clears the id; no-op for 0

  // With the lock held: no event runs any more.
  void StopLocked();

 private:
  struct Shared {
    std::mutex mutex;
    bool stopped = false;
  };

  Clock& clock_;
  std::shared_ptr<Shared> shared_;
  std::function<void()> after_each_;
  std::set<Clock::EventId> pending_;
};

}  // namespace sim::tw5864
