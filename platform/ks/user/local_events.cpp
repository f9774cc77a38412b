/*
 * Creates, sets, resets, waits on and closes events inside the application's own memory. One table
 * maps each handle to its event under `mutex_`, and each event has its own mutex and condition.
 * Call finds the event first and then locks only that event, so a long wait never holds the table.
 * A timed wait is given in machine time, and `rate_` turns it into real time before the condition
 * waits.
 */
#include "platform/ks/user/local_events.h"

#include <chrono>

namespace ksuser::client {

using ksim::ks::door::Operation;
using ksim::ks::door::Reply;
using ksim::ks::door::Request;

namespace {
Reply WithStatus(NTSTATUS status) {
  Reply reply;
  reply.status = status;
  return reply;
}
}  // namespace

// Hands out a shared_ptr, so an event that is closed while a thread is still using it stays alive
// until that thread lets go.
std::shared_ptr<LocalEvents::Event> LocalEvents::Find(std::uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = events_.find(handle);
  return it == events_.end() ? nullptr : it->second;
}

Reply LocalEvents::Call(const Request& request) {
  if (request.operation == Operation::kCreateEvent) {
    auto event = std::make_shared<Event>();
    event->manual_reset = request.manual_reset;
    event->signalled = request.initial_state;
    Reply reply;
    std::lock_guard<std::mutex> lock(mutex_);
    // Handles run kFirstHandle, kFirstHandle+4, kFirstHandle+8, and so on. `next_` only grows, so
    // a closed handle's value is never given out again.
    reply.handle = next_;
    next_ += 4;
    events_.emplace(reply.handle, std::move(event));
    return reply;
  }
  if (request.operation == Operation::kClose) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Closing an unknown or already closed handle gives STATUS_INVALID_HANDLE, and no other event
    // is touched.
    return WithStatus(events_.erase(request.handle) != 0 ? STATUS_SUCCESS : STATUS_INVALID_HANDLE);
  }
  // The table lock is taken and released inside Find before the event's own mutex is locked, so
  // the two locks are never held together.
  std::shared_ptr<Event> event = Find(request.handle);
  if (event == nullptr) return WithStatus(STATUS_INVALID_HANDLE);
  switch (request.operation) {
    case Operation::kSetEvent: {
      std::lock_guard<std::mutex> lock(event->mutex);
      event->signalled = true;
      // Every waiter wakes. For an auto-reset event the first one to get the mutex back clears
      // `signalled` in Wait, so the others find the predicate false again and go on waiting.
      event->changed.notify_all();
      return WithStatus(STATUS_SUCCESS);
    }
    case Operation::kResetEvent: {
      std::lock_guard<std::mutex> lock(event->mutex);
      event->signalled = false;
      return WithStatus(STATUS_SUCCESS);
    }
    case Operation::kWait: return WithStatus(Wait(*event, request.timeout));
    // Any other operation on an event handle is answered as if the handle were invalid.
    default: return WithStatus(STATUS_INVALID_HANDLE);
  }
}

NTSTATUS LocalEvents::Wait(Event& event, std::int64_t timeout) {
  std::unique_lock<std::mutex> lock(event.mutex);
  auto signalled = [&event] { return event.signalled; };
  if (timeout < 0) {
    event.changed.wait(lock, signalled);
  } else {
    // The machine's clock runs `rate` times real time.
    auto real = std::chrono::duration<double, std::ratio<1, 10'000'000>>(static_cast<double>(timeout) / rate_);
    if (!event.changed.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(real), signalled)) {
      return STATUS_TIMEOUT;
    }
  }
  // An auto-reset event gives up its signal to the one waiter that returns; a manual-reset event
  // stays set.
  if (!event.manual_reset) event.signalled = false;
  return STATUS_SUCCESS;
}

// Threads already inside Wait keep their events through their shared_ptrs. Later calls with the
// old handles get STATUS_INVALID_HANDLE.
void LocalEvents::CloseAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

}  // namespace ksuser::client
