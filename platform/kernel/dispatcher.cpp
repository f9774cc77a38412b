/*
 * Implements events, semaphores, waits, delays and fast mutexes on the machine clock. Every state
 * change happens under the clock's mutex. Each set, release or signal calls NotifyLocked with the
 * object's address, the same key a waiter passed to WaitUntil. A wait turns its time-out into an
 * absolute deadline, waits for SignalState to turn positive, then consumes the signal according to
 * the object's kind. Fast mutexes wait the same way on their own address, and they record an owner
 * token and the IRQL to restore.
 */
#include "platform/kernel/dispatcher.h"

#include <cstdio>
#include <functional>
#include <mutex>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/lock_order.h"
#include "platform/kernel/time.h"
#include "sim/clock.h"

namespace {

// Names the object kind in the description a blocked wait passes to WaitUntil; kinds without a
// case, such as mutants, read as "object".
const char* ObjectKindName(UCHAR type) {
  switch (type) {
    case EventNotificationObject: return "notification event";
    case EventSynchronizationObject: return "synchronization event";
    case SemaphoreObject: return "semaphore";
    case ThreadObject: return "thread";
    default: return "object";
  }
}

// Any positive state satisfies a wait, so a semaphore with count 3 is signalled just as an event
// at 1 is.
bool IsSignalled(const DISPATCHER_HEADER* header) { return header->SignalState > 0; }

// A satisfied wait consumes what the object hands out.
void Consume(DISPATCHER_HEADER* header) {
  // Runs under the clock mutex right after a wait succeeds. A synchronization event drops to 0 so
  // it releases only one waiter, and a semaphore count of 2 becomes 1. Notification events and
  // threads stay signalled for every waiter.
  switch (header->Type) {
    case EventSynchronizationObject: header->SignalState = 0; break;
    case SemaphoreObject: --header->SignalState; break;
    default: break;
  }
}

void InitializeHeader(DISPATCHER_HEADER* header, UCHAR type, UCHAR size, LONG state) {
  header->Type = type;
  header->Signalling = 0;
  header->Size = size;
  header->Reserved1 = 0;
  header->SignalState = state;
  InitializeListHead(&header->WaitListHead);
}

}  // namespace

namespace ksim {

// Null means kForever. A zero or negative time-out is relative: -10000000 gives Now() + 10000000,
// and 0 gives Now(), an immediate poll. A positive one is absolute system time, moved onto the
// clock by subtracting BootSystemTime().
std::int64_t DeadlineFromTimeout(const LARGE_INTEGER* timeout) {
  if (timeout == nullptr) return sim::kForever;
  sim::Clock& clock = sim::CurrentClock();
  if (timeout->QuadPart <= 0) return clock.Now() - timeout->QuadPart;
  return timeout->QuadPart - BootSystemTime();
}

void SignalObject(DISPATCHER_HEADER* header) {
  sim::Clock& clock = sim::CurrentClock();
  std::lock_guard lock(clock.mutex());
  header->SignalState = 1;
  clock.NotifyLocked(header);
}

}  // namespace ksim

void KeInitializeEvent(PKEVENT Event, EVENT_TYPE Type, BOOLEAN State) {
  // Size counts 4-byte units, so the 24-byte KEVENT gives 6. A TRUE initial State starts signalled
  // without notifying anyone.
  InitializeHeader(&Event->Header,
                   Type == NotificationEvent ? EventNotificationObject : EventSynchronizationObject,
                   sizeof(KEVENT) / 4, State ? 1 : 0);
}

LONG KeSetEvent(PKEVENT Event, KPRIORITY, BOOLEAN) {
  sim::Clock& clock = sim::CurrentClock();
  std::lock_guard lock(clock.mutex());
  LONG previous = Event->Header.SignalState;
  Event->Header.SignalState = 1;
  clock.NotifyLocked(&Event->Header);
  return previous;
}

LONG KeResetEvent(PKEVENT Event) {
  sim::Clock& clock = sim::CurrentClock();
  std::lock_guard lock(clock.mutex());
  LONG previous = Event->Header.SignalState;
  Event->Header.SignalState = 0;
  return previous;
}

void KeClearEvent(PKEVENT Event) { KeResetEvent(Event); }

LONG KeReadStateEvent(PKEVENT Event) {
  std::lock_guard lock(sim::CurrentClock().mutex());
  return Event->Header.SignalState;
}

void KeInitializeSemaphore(PKSEMAPHORE Semaphore, LONG Count, LONG Limit) {
  InitializeHeader(&Semaphore->Header, SemaphoreObject, sizeof(KSEMAPHORE) / 4, Count);
  Semaphore->Limit = Limit;
}

LONG KeReleaseSemaphore(PKSEMAPHORE Semaphore, KPRIORITY, LONG Adjustment, BOOLEAN) {
  sim::Clock& clock = sim::CurrentClock();
  std::lock_guard lock(clock.mutex());
  LONG previous = Semaphore->Header.SignalState;
  // The sum is taken in 64 bits so it cannot overflow LONG. With Limit 3 and a count of 2, an
  // Adjustment of 2 reaches 4 and bug-checks, as does any negative Adjustment.
  if (Adjustment < 0 || static_cast<std::int64_t>(previous) + Adjustment > Semaphore->Limit) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "KeReleaseSemaphore(%p) by %d beyond its limit %d",
                  static_cast<void*>(Semaphore), Adjustment, Semaphore->Limit);
    ksim::VerifierBugCheck("SEMAPHORE_LIMIT_EXCEEDED", detail);
  }
  Semaphore->Header.SignalState = previous + Adjustment;
  clock.NotifyLocked(&Semaphore->Header);
  return previous;
}

LONG KeReadStateSemaphore(PKSEMAPHORE Semaphore) {
  std::lock_guard lock(sim::CurrentClock().mutex());
  return Semaphore->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout) {
  // Only a zero time-out polls, and only a poll may be made at DISPATCH_LEVEL or above.
  bool polls = Timeout != nullptr && Timeout->QuadPart == 0;
  if (!polls) ksim::RequireBelowDispatch("KeWaitForSingleObject (a blocking wait)");
  auto* header = static_cast<DISPATCHER_HEADER*>(Object);
  sim::Clock& clock = sim::CurrentClock();
  std::int64_t deadline = ksim::DeadlineFromTimeout(Timeout);
  std::unique_lock lock(clock.mutex());
  std::function<bool()> ready = [header] { return IsSignalled(header); };
  char what[64];
  std::snprintf(what, sizeof what, "%s %p", ObjectKindName(header->Type), Object);
  // WaitUntil returns false once the deadline passes without the object turning signalled. Consume
  // then runs before the lock is released, so two waiters cannot both take one synchronization
  // event's signal.
  if (!clock.WaitUntil(lock, ready, deadline, what, header)) return STATUS_TIMEOUT;
  Consume(header);
  return STATUS_SUCCESS;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval) {
  ksim::RequireBelowDispatch("KeDelayExecutionThread");
  sim::Clock& clock = sim::CurrentClock();
  std::int64_t deadline = ksim::DeadlineFromTimeout(Interval);
  std::unique_lock lock(clock.mutex());
  // The predicate is never true, so only the deadline ends the wait.
  static const std::function<bool()> never = [] { return false; };
  clock.WaitUntil(lock, never, deadline, "a delay", &never);  // a key nothing announces
  return STATUS_SUCCESS;
}

void ExInitializeFastMutex(PFAST_MUTEX FastMutex) {
  FastMutex->Count = 1;
  FastMutex->Owner = nullptr;
  FastMutex->Contention = 0;
  KeInitializeEvent(&FastMutex->Event, SynchronizationEvent, FALSE);
  FastMutex->OldIrql = 0;
}

namespace {

// Each thread's token is the address of its own thread_local char, which tells owners apart
// without a thread id.
void* CurrentOwnerToken() {
  thread_local char token;
  return &token;
}

}  // namespace

void ExAcquireFastMutex(PFAST_MUTEX FastMutex) {
  if (KeGetCurrentIrql() > APC_LEVEL) {
    ksim::VerifierBugCheck("IRQL_NOT_LESS_OR_EQUAL", "ExAcquireFastMutex above APC_LEVEL");
  }
  sim::Clock& clock = sim::CurrentClock();
  {
    std::unique_lock lock(clock.mutex());
    // Checked before waiting, so a recursive acquire bug-checks instead of waiting forever on a
    // mutex it holds itself.
    if (FastMutex->Owner == CurrentOwnerToken()) {
      ksim::VerifierBugCheck("FAST_MUTEX_RECURSION", "a fast mutex acquired again by its owner");
    }
  }
  ksim::lock_order::Acquired(FastMutex, "fast mutex");
  std::unique_lock lock(clock.mutex());
  std::function<bool()> free = [FastMutex] { return FastMutex->Count > 0; };
  if (!free()) ++FastMutex->Contention;
  // Keyed on the mutex's address, which ExReleaseFastMutex notifies after setting Count back to 1.
  clock.WaitUntil(lock, free, sim::kForever, "a fast mutex", FastMutex);
  FastMutex->Count = 0;
  FastMutex->Owner = CurrentOwnerToken();
  KIRQL old;
  // IRQL is raised only after ownership is taken, and the level it came from is kept in OldIrql
  // for the release.
  KeRaiseIrql(APC_LEVEL, &old);
  FastMutex->OldIrql = old;
}

// Takes the mutex only if it is free, without waiting and without ExAcquireFastMutex's IRQL and
// recursion checks. A held mutex, even one held by this thread, gives FALSE.
BOOLEAN ExTryToAcquireFastMutex(PFAST_MUTEX FastMutex) {
  sim::Clock& clock = sim::CurrentClock();
  std::unique_lock lock(clock.mutex());
  if (FastMutex->Count <= 0) return FALSE;
  FastMutex->Count = 0;
  FastMutex->Owner = CurrentOwnerToken();
  KIRQL old;
  KeRaiseIrql(APC_LEVEL, &old);
  FastMutex->OldIrql = old;
  lock.unlock();
  ksim::lock_order::Acquired(FastMutex, "fast mutex");
  return TRUE;
}

void ExReleaseFastMutex(PFAST_MUTEX FastMutex) {
  sim::Clock& clock = sim::CurrentClock();
  std::unique_lock lock(clock.mutex());
  if (FastMutex->Owner != CurrentOwnerToken()) {
    ksim::VerifierBugCheck("FAST_MUTEX_NOT_OWNED", "ExReleaseFastMutex by a thread that does not own it");
  }
  if (KeGetCurrentIrql() != APC_LEVEL) {
    ksim::VerifierBugCheck("IRQL_NOT_LESS_OR_EQUAL", "ExReleaseFastMutex not at APC_LEVEL");
  }
  // The next owner overwrites OldIrql as soon as the mutex is free: take ours first.
  auto old_irql = static_cast<KIRQL>(FastMutex->OldIrql);
  FastMutex->Owner = nullptr;
  FastMutex->Count = 1;
  // Waiters keyed on the mutex re-check Count. IRQL is lowered last, after the lock and the
  // lock-order record are dropped.
  clock.NotifyLocked(FastMutex);
  lock.unlock();
  ksim::lock_order::Released(FastMutex);
  KeLowerIrql(old_irql);
}
