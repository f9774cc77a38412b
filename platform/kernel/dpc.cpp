#include "platform/kernel/dpc.h"

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/lock_order.h"
#include "sim/clock.h"

namespace {

// All fields guarded by the clock's dispatcher lock.
struct DpcQueue {
  std::deque<PKDPC> queue;
  bool held = false;
  bool stop = false;
  bool running = false;
  std::uint64_t inserted = 0;  // sequence numbers, for flush
  std::uint64_t completed = 0;
  std::thread thread;
};

DpcQueue& dpcs() {
  static DpcQueue instance;
  return instance;
}

PVOID QueuedMarker() { return &dpcs(); }

// Set on a thread while it delivers an interrupt: the DPCs its service routines queue are run by
// that thread as it leaves interrupt level (RunDpcsQueuedByInterrupt).
thread_local bool t_delivering_interrupt = false;

// Takes the DPC at the head of the queue and runs it at DISPATCH_LEVEL, the lock released meanwhile.
void RunHead(sim::Clock& clock, DpcQueue& q, std::unique_lock<sim::ClockMutex>& lock) {
  PKDPC dpc = q.queue.front();
  q.queue.pop_front();
  dpc->DpcData = nullptr;  // it may be queued again while it runs
  PVOID arg1 = dpc->SystemArgument1;
  PVOID arg2 = dpc->SystemArgument2;
  q.running = true;
  lock.unlock();

  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  dpc->DeferredRoutine(dpc, dpc->DeferredContext, arg1, arg2);
  if (KeGetCurrentIrql() != DISPATCH_LEVEL) {
    ksim::VerifierBugCheck("IRQL_UNEXPECTED_VALUE", "a DPC routine returned at another IRQL than DISPATCH_LEVEL");
  }
  ksim::lock_order::CheckNoneHeld("a DPC routine returned");
  KeLowerIrql(old);

  lock.lock();
  q.running = false;
  ++q.completed;
  clock.NotifyLocked(&q);
}

bool CanRun(const DpcQueue& q) { return !q.stop && !q.held && !q.running && !q.queue.empty(); }

void DeliveryLoop() {
  sim::Clock& clock = sim::CurrentClock();
  DpcQueue& q = dpcs();
  std::unique_lock lock(clock.mutex());
  // One DPC at a time: while an interrupt's thread runs the ones it queued, this thread waits.
  std::function<bool()> work = [&q] { return q.stop || CanRun(q); };
  for (;;) {
    clock.WaitUntil(lock, work, sim::kForever, "queued DPCs", &q);
    if (q.stop) break;
    RunHead(clock, q, lock);
  }
}

}  // namespace

void KeInitializeDpc(PKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext) {
  *Dpc = KDPC{};
  Dpc->Type = 0x13;
  Dpc->Importance = 1;
  Dpc->DeferredRoutine = DeferredRoutine;
  Dpc->DeferredContext = DeferredContext;
  Dpc->DpcData = nullptr;
}

BOOLEAN KeInsertQueueDpc(PKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2) {
  sim::Clock& clock = sim::CurrentClock();
  DpcQueue& q = dpcs();
  std::lock_guard lock(clock.mutex());
  if (Dpc->DpcData != nullptr) return FALSE;
  Dpc->DpcData = QueuedMarker();
  Dpc->SystemArgument1 = SystemArgument1;
  Dpc->SystemArgument2 = SystemArgument2;
  q.queue.push_back(Dpc);
  ++q.inserted;
  // Queued from an interrupt: the delivering thread runs it next, so the DPC thread is not woken.
  if (!t_delivering_interrupt) clock.NotifyLocked(&q);
  return TRUE;
}

BOOLEAN KeRemoveQueueDpc(PKDPC Dpc) {
  sim::Clock& clock = sim::CurrentClock();
  DpcQueue& q = dpcs();
  std::lock_guard lock(clock.mutex());
  if (Dpc->DpcData == nullptr) return FALSE;
  for (auto it = q.queue.begin(); it != q.queue.end(); ++it) {
    if (*it == Dpc) {
      q.queue.erase(it);
      ++q.completed;  // counts as done for flush purposes
      break;
    }
  }
  Dpc->DpcData = nullptr;
  clock.NotifyLocked(&q);
  return TRUE;
}

void KeFlushQueuedDpcs() {
  ksim::RequireBelowDispatch("KeFlushQueuedDpcs");
  sim::Clock& clock = sim::CurrentClock();
  DpcQueue& q = dpcs();
  std::unique_lock lock(clock.mutex());
  std::uint64_t target = q.inserted;
  std::function<bool()> done = [&q, target] { return q.completed >= target || q.stop; };
  clock.WaitUntil(lock, done, sim::kForever, "KeFlushQueuedDpcs", &q);
}

namespace ksim {

void StartDpcDelivery() {
  sim::Clock& clock = sim::CurrentClock();
  DpcQueue& q = dpcs();
  sim::ParticipantTicket ticket = clock.Reserve("DPC delivery");
  std::lock_guard lock(clock.mutex());
  q.queue.clear();
  q.held = false;
  q.stop = false;
  q.inserted = q.completed = 0;
  q.thread = std::thread([t = std::move(ticket)]() mutable {
    sim::Clock& c = sim::CurrentClock();
    c.Attach(t);
    DeliveryLoop();
    c.Leave();
  });
}

void BeginInterruptDelivery() { t_delivering_interrupt = true; }

void RunDpcsQueuedByInterrupt() {
  t_delivering_interrupt = false;
  sim::Clock& clock = sim::CurrentClock();
  DpcQueue& q = dpcs();
  std::unique_lock lock(clock.mutex());
  while (CanRun(q)) RunHead(clock, q, lock);
  // Held back, or another DPC is running: the DPC thread takes what is left when it may.
  if (!q.queue.empty()) clock.NotifyLocked(&q);
}

void StopDpcDelivery() {
  sim::Clock& clock = sim::CurrentClock();
  DpcQueue& q = dpcs();
  std::thread thread;
  {
    std::lock_guard lock(clock.mutex());
    q.stop = true;
    clock.NotifyLocked(&q);
    thread = std::move(q.thread);
  }
  if (thread.joinable()) thread.join();
  std::lock_guard lock(clock.mutex());
  for (PKDPC dpc : q.queue) dpc->DpcData = nullptr;
  q.queue.clear();
}

void HoldDpcDelivery(bool hold) {
  sim::Clock& clock = sim::CurrentClock();
  std::lock_guard lock(clock.mutex());
  dpcs().held = hold;
  clock.NotifyLocked(&dpcs());
}

std::size_t QueuedDpcCount() {
  std::lock_guard lock(sim::CurrentClock().mutex());
  return dpcs().queue.size();
}

}  // namespace ksim
