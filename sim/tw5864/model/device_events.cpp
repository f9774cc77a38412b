#include "sim/tw5864/model/device_events.h"

#include <vector>

namespace sim::tw5864 {

DeviceEvents::DeviceEvents(Clock& clock, std::function<void()> after_each)
    : clock_(clock), shared_(std::make_shared<Shared>()), after_each_(std::move(after_each)) {}

DeviceEvents::~DeviceEvents() {
  std::vector<Clock::EventId> pending;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    StopLocked();
    pending.assign(pending_.begin(), pending_.end());
    pending_.clear();
  }
  // The machine destroys its bus (and so the card) before its clock; a card kept alive past
  // the machine has nothing left to cancel.
  if (CurrentClockOrNull() != &clock_) return;
  for (Clock::EventId id : pending) clock_.Cancel(id);
}

Clock::EventId DeviceEvents::Schedule(SimTime when, Handler handler) {
  if (shared_->stopped) return 0;
  // The id is only known after scheduling; the event removes itself from pending_ by the id it
  // is handed through this cell.
  auto id_cell = std::make_shared<Clock::EventId>(0);
  std::weak_ptr<Shared> weak = shared_;
  Clock::EventId id = clock_.Schedule(when, [this, weak, id_cell, handler = std::move(handler)](SimTime at) {
    std::shared_ptr<Shared> shared = weak.lock();
    if (!shared) return;
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->stopped) return;
    pending_.erase(*id_cell);
    handler(at);
    after_each_();
  });
  *id_cell = id;
  pending_.insert(id);
  return id;
}

void DeviceEvents::Cancel(Clock::EventId& id) {
  if (id == 0) return;
  pending_.erase(id);
  clock_.Cancel(id);
  id = 0;
}

void DeviceEvents::StopLocked() { shared_->stopped = true; }

}  // namespace sim::tw5864
