/*
 * Tests kernel synchronization objects against the simulated clock. Semaphore releases wake
 * exactly as many waiters as the count given. A synchronization event auto-resets, and its
 * timed-out wait advances time by the timeout. A fast mutex keeps two threads apart while they
 * wait inside it. Worker threads come from PsCreateSystemThread and are joined through WaitFor.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/wdm.h"
#include "sim/clock.h"
#include "tests/support/kernel_fixture.h"

namespace {

using SyncTest = testing_support::KernelTest;

// A negative value marks the timeout as relative to now.
LARGE_INTEGER Relative(LONGLONG ticks) {
  LARGE_INTEGER value;
  value.QuadPart = -ticks;
  return value;
}

struct SemaphoreCase {
  PKSEMAPHORE semaphore;
  std::atomic<int>* woken;
};

void WaitOnce(PVOID context) {
  auto* c = static_cast<SemaphoreCase*>(context);
  KeWaitForSingleObject(c->semaphore, Executive, KernelMode, FALSE, nullptr);
  c->woken->fetch_add(1);
}

// Takes an object reference before waiting, so the thread object stays valid for the wait. It then
// drops the reference and closes the handle.
void WaitFor(HANDLE handle) {
  PVOID thread;
  ASSERT_EQ(ObReferenceObjectByHandle(handle, 0, *PsThreadType, KernelMode, &thread, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  ObfDereferenceObject(thread);
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
}

// The semaphore starts at 0 with three waiters. Releasing 2 wakes exactly two, and
// KeReleaseSemaphore returns the previous count, 0.
TEST_F(SyncTest, SemaphoreCountsWakeUps) {
  KSEMAPHORE semaphore;
  KeInitializeSemaphore(&semaphore, 0, 0x7FFFFFFF);
  std::atomic<int> woken{0};
  SemaphoreCase c{&semaphore, &woken};
  HANDLE threads[3];
  for (HANDLE& h : threads) ASSERT_EQ(PsCreateSystemThread(&h, 0, nullptr, nullptr, nullptr, WaitOnce, &c), 0);
  EXPECT_EQ(KeReleaseSemaphore(&semaphore, 0, 2, FALSE), 0);
  // The delay gives the two woken threads time to run before the count is checked.
  LARGE_INTEGER delay = Relative(10 * sim::kTicksPerMillisecond);
  KeDelayExecutionThread(KernelMode, FALSE, &delay);
  EXPECT_EQ(woken.load(), 2);
  KeReleaseSemaphore(&semaphore, 0, 1, FALSE);
  for (HANDLE h : threads) WaitFor(h);
  EXPECT_EQ(woken.load(), 3);
  EXPECT_EQ(KeReadStateSemaphore(&semaphore), 0);
}

TEST_F(SyncTest, EventsAndTimeOuts) {
  KEVENT sync_event, notification;
  KeInitializeEvent(&sync_event, SynchronizationEvent, TRUE);
  KeInitializeEvent(&notification, NotificationEvent, FALSE);
  LARGE_INTEGER timeout = Relative(5 * sim::kTicksPerMillisecond);
  // The event starts set, so the first wait succeeds and resets it. The second wait must time out
  // after exactly 5 ms of simulated time.
  EXPECT_EQ(KeWaitForSingleObject(&sync_event, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
  sim::SimTime before = clock().Now();
  EXPECT_EQ(KeWaitForSingleObject(&sync_event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
  EXPECT_EQ(clock().Now() - before, 5 * sim::kTicksPerMillisecond);
  EXPECT_EQ(KeSetEvent(&notification, 0, FALSE), 0);
  EXPECT_EQ(KeWaitForSingleObject(&notification, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
  EXPECT_EQ(KeReadStateEvent(&notification), 1);  // a notification event stays set
  // KeResetEvent returns the previous state, which is still 1.
  EXPECT_EQ(KeResetEvent(&notification), 1);
}

// inside and overlaps are plain ints because they are only touched while the mutex is held.
struct MutexCase {
  FAST_MUTEX mutex;
  int inside = 0;
  int overlaps = 0;
};

// Five rounds, each holding the mutex across a 1 ms delay. The mutex must raise the thread to
// APC_LEVEL.
void HoldMutexAcrossADelay(PVOID context) {
  auto* c = static_cast<MutexCase*>(context);
  for (int i = 0; i < 5; ++i) {
    ExAcquireFastMutex(&c->mutex);
    if (++c->inside != 1) ++c->overlaps;
    EXPECT_EQ(KeGetCurrentIrql(), APC_LEVEL);
    LARGE_INTEGER delay = Relative(sim::kTicksPerMillisecond);
    KeDelayExecutionThread(KernelMode, FALSE, &delay);  // waiting while holding it is allowed
    --c->inside;
    ExReleaseFastMutex(&c->mutex);
  }
}

TEST_F(SyncTest, FastMutexExcludesAndItsWaitersLetTheClockRun) {
  MutexCase c;
  ExInitializeFastMutex(&c.mutex);
  HANDLE a, b;
  ASSERT_EQ(PsCreateSystemThread(&a, 0, nullptr, nullptr, nullptr, HoldMutexAcrossADelay, &c), 0);
  ASSERT_EQ(PsCreateSystemThread(&b, 0, nullptr, nullptr, nullptr, HoldMutexAcrossADelay, &c), 0);
  WaitFor(a);
  WaitFor(b);
  EXPECT_EQ(c.overlaps, 0);
  // Two threads times five rounds of 1 ms, which cannot overlap under the mutex, give at least 10
  // ms of simulated time.
  EXPECT_EQ(clock().Now() >= 10 * sim::kTicksPerMillisecond, true);
}

}  // namespace
