// Each verifier rule shown firing on a small faulty fixture.
#include <gtest/gtest.h>

#include "platform/kernel/wdm.h"
#include "tests/support/kernel_fixture.h"

namespace {

using VerifierTest = testing_support::KernelTest;

// Acquiring the spin lock raises IRQL to DISPATCH_LEVEL, so a wait with no timeout there is a
// blocking wait, and the death test's child process must abort with this message.
TEST_F(VerifierTest, BlockingWaitAtDispatchLevel) {
  EXPECT_DEATH(
      {
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        KSPIN_LOCK lock;
        KeInitializeSpinLock(&lock);
        KIRQL old;
        KeAcquireSpinLock(&lock, &old);
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
      },
      "IRQL_NOT_LESS_OR_EQUAL: KeWaitForSingleObject");
}

// A zero timeout only polls, so the same wait is accepted at DISPATCH_LEVEL and, with the event
// unsignaled, returns STATUS_TIMEOUT.
TEST_F(VerifierTest, ZeroTimeoutPollIsAllowedAtDispatchLevel) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  LARGE_INTEGER zero{};
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
  KeLowerIrql(old);
}

// Lowering to PASSIVE_LEVEL while the lock is held means the release finds IRQL below
// DISPATCH_LEVEL.
TEST_F(VerifierTest, SpinLockReleasedAtTheWrongLevel) {
  EXPECT_DEATH(
      {
        KSPIN_LOCK lock;
        KeInitializeSpinLock(&lock);
        KIRQL old;
        KeAcquireSpinLock(&lock, &old);
        KeLowerIrql(PASSIVE_LEVEL);
        KeReleaseSpinLock(&lock, old);
      },
      "SPIN_LOCK_RELEASED_AT_WRONG_IRQL");
}

// The first pass records a before b; taking them again as b then a is reported even though one
// thread alone cannot deadlock.
TEST_F(VerifierTest, LockOrderInversionBetweenTwoLocks) {
  EXPECT_DEATH(
      {
        KSPIN_LOCK a;
        KSPIN_LOCK b;
        KeInitializeSpinLock(&a);
        KeInitializeSpinLock(&b);
        KIRQL old;
        KeAcquireSpinLock(&a, &old);
        KeAcquireSpinLockAtDpcLevel(&b);
        KeReleaseSpinLockFromDpcLevel(&b);
        KeReleaseSpinLock(&a, old);
        KeAcquireSpinLock(&b, &old);
        KeAcquireSpinLockAtDpcLevel(&a);  // the opposite order
      },
      "LOCK_ORDER_INVERSION");
}

// Returning from here ends the thread, and the verifier then checks whether the thread still owns
// any lock.
void EndWhileHoldingALock(PVOID context) {
  KIRQL old;
  KeAcquireSpinLock(static_cast<PKSPIN_LOCK>(context), &old);
  KeLowerIrql(PASSIVE_LEVEL);  // level restored, lock still held
}

// Waiting on the thread object returns once the thread has ended, which is where the owned lock is
// reported.
TEST_F(VerifierTest, ThreadEndingWithALockHeld) {
  EXPECT_DEATH(
      {
        static KSPIN_LOCK lock;
        KeInitializeSpinLock(&lock);
        HANDLE handle;
        PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, EndWhileHoldingALock, &lock);
        PVOID thread;
        ObReferenceObjectByHandle(handle, 0, *PsThreadType, KernelMode, &thread, nullptr);
        KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
      },
      "LOCK_HELD_AT_THREAD_EXIT");
}

// word is ordinary stack memory, not a mapped register range.
TEST_F(VerifierTest, RegisterAccessOutsideAnyMapping) {
  EXPECT_DEATH(
      {
        ULONG word = 0;
        READ_REGISTER_ULONG(&word);
      },
      "INVALID_IO_SPACE_ACCESS");
}

}  // namespace
