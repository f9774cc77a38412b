/*
 * Models one interrupt line whose level and counters change only under the clock's dispatcher
 * lock, with deliveries made on a thread of their own that takes part in the clock. SetLevel
 * counts rising edges and announces each change with NotifyLocked keyed on the line, which is the
 * key DeliveryLoop waits on, so only its waiter and the unkeyed ones are tested. Connect reserves
 * a ticket before starting that thread, so it counts as runnable at once, and Disconnect stops and
 * joins it.
 */
#include "sim/interrupt_line.h"

#include <cstdio>

namespace sim {

InterruptLine::InterruptLine(std::string name) : name_(std::move(name)), clock_(CurrentClock()) {}

InterruptLine::~InterruptLine() { Disconnect(); }

void InterruptLine::SetLevel(bool asserted) {
  std::lock_guard lock(clock_.mutex());
  if (asserted == asserted_) return;
  asserted_ = asserted;
  if (asserted) {
    ++rising_edges_;
  } else {
    waiting_for_release_ = false;
  }
  clock_.NotifyLocked(this);
}

bool InterruptLine::level() const {
  std::lock_guard lock(clock_.mutex());
  return asserted_;
}

void InterruptLine::Connect(Deliver deliver, bool latched) {
  Disconnect();
  // Reserve takes the dispatcher lock itself, so it must come before the lock_guard below; the
  // mutex is not recursive.
  ParticipantTicket ticket = clock_.Reserve("interrupt " + name_);
  std::lock_guard lock(clock_.mutex());
  deliver_ = std::move(deliver);
  latched_ = latched;
  // Example: a line already up with rising_edges_ 3 gives edges_delivered_ 2, so a latched
  // connection delivers once for the level it finds.
  edges_delivered_ = rising_edges_ - (asserted_ ? 1 : 0);  // a line already up counts as one edge
  waiting_for_release_ = false;
  connected_ = true;
  ever_connected_.store(true, std::memory_order_release);
  stop_ = false;
  thread_ = std::thread([this, t = std::move(ticket)]() mutable {
    clock_.Attach(t);
    DeliveryLoop();
    clock_.Leave();
  });
}

void InterruptLine::Disconnect() {
  // A line that was never connected does not touch the clock: a device may outlive its machine.
  if (!ever_connected_.load(std::memory_order_acquire)) return;
  std::thread thread;
  {
    std::lock_guard lock(clock_.mutex());
    if (!connected_) return;
    stop_ = true;
    connected_ = false;
    clock_.NotifyLocked(this);
    // The thread is moved out so it is joined with the lock released; the delivery thread needs
    // the lock to see stop_ and return.
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
  std::lock_guard lock(clock_.mutex());
  deliver_ = nullptr;
}

bool InterruptLine::connected() const {
  std::lock_guard lock(clock_.mutex());
  return connected_;
}

std::uint64_t InterruptLine::deliveries() const {
  std::lock_guard lock(clock_.mutex());
  return deliveries_;
}

std::uint64_t InterruptLine::unclaimed() const {
  std::lock_guard lock(clock_.mutex());
  return unclaimed_;
}

void InterruptLine::DeliveryLoop() {
  std::unique_lock lock(clock_.mutex());
  std::function<bool()> pending = [this] {
    if (stop_) return true;
    if (latched_) return edges_delivered_ < rising_edges_;
    return asserted_ && !waiting_for_release_;
  };
  for (;;) {
    clock_.WaitUntil(lock, pending, kForever, "interrupt line '" + name_ + "'", this);
    if (stop_) return;
    // Every edge counted so far is folded into this one delivery, however many came while the last
    // one ran.
    if (latched_) edges_delivered_ = rising_edges_;
    ++deliveries_;
    // Copied under the lock so the routine can be called with the lock released.
    Deliver deliver = deliver_;
    lock.unlock();
    bool claimed = deliver();
    lock.lock();
    if (!claimed) {
      ++unclaimed_;
      // Nobody services this level: wait for the line to drop instead of storming.
      if (!latched_ && asserted_) waiting_for_release_ = true;
    }
  }
}

}  // namespace sim
