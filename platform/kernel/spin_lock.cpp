/*
 * Spin locks whose word is 0 when free and holds the owning thread's token while taken. The raw
 * pair spins with compare-and-swap from 0 to the token and stores 0 on release, reporting a
 * repeated acquire or a release by a non-owner. The Ke functions add the IRQL rules: they raise to
 * DISPATCH_LEVEL before acquiring and lower only after releasing.
 */
#include "platform/kernel/spin_lock.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/lock_order.h"

namespace {

// Each thread's owner token: an address unique to the thread, never 0.
thread_local char t_owner_token;
// A thread_local's address differs between live threads and is never null, so a token can never
// look like a free lock.
ULONG_PTR Self() { return reinterpret_cast<ULONG_PTR>(&t_owner_token); }

}  // namespace

namespace ksim {

void AcquireSpinLockRaw(PKSPIN_LOCK lock, const char* kind) {
  std::atomic_ref<ULONG_PTR> word(*lock);
  // Only this thread ever writes its own token into the word, so a relaxed read is enough to see
  // that it already holds the lock. Without this check the acquire would spin forever.
  if (word.load(std::memory_order_relaxed) == Self()) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "%s %p acquired again by the thread that holds it", kind,
                  static_cast<void*>(lock));
    VerifierBugCheck("SPIN_LOCK_ALREADY_OWNED", detail);
  }
  lock_order::Acquired(lock, kind);
  for (;;) {
    ULONG_PTR expected = 0;
    // A failed exchange overwrites expected, hence the reset each round. The acquire order pairs
    // with the release store below, so writes made under the lock are seen by the next holder.
    if (word.compare_exchange_weak(expected, Self(), std::memory_order_acquire, std::memory_order_relaxed)) return;
    std::this_thread::yield();
  }
}

void ReleaseSpinLockRaw(PKSPIN_LOCK lock) {
  std::atomic_ref<ULONG_PTR> word(*lock);
  if (word.load(std::memory_order_relaxed) != Self()) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "spin lock %p released by a thread that does not hold it",
                  static_cast<void*>(lock));
    VerifierBugCheck("SPIN_LOCK_NOT_OWNED", detail);
  }
  lock_order::Released(lock);
  word.store(0, std::memory_order_release);
}

}  // namespace ksim

void KeInitializeSpinLock(PKSPIN_LOCK SpinLock) { *SpinLock = 0; }

KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK SpinLock) {
  if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
    ksim::VerifierBugCheck("IRQL_NOT_LESS_OR_EQUAL", "KeAcquireSpinLock above DISPATCH_LEVEL");
  }
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  ksim::AcquireSpinLockRaw(SpinLock, "spin lock");
  return old;
}

void KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
  if (KeGetCurrentIrql() != DISPATCH_LEVEL) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "KeReleaseSpinLock(%p) at IRQL %u instead of DISPATCH_LEVEL",
                  static_cast<void*>(SpinLock), KeGetCurrentIrql());
    ksim::VerifierBugCheck("SPIN_LOCK_RELEASED_AT_WRONG_IRQL", detail);
  }
  // The lock is freed while still at DISPATCH_LEVEL, and only then does the level drop to the
  // value saved at acquire.
  ksim::ReleaseSpinLockRaw(SpinLock);
  KeLowerIrql(NewIrql);
}

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock) {
  if (KeGetCurrentIrql() != DISPATCH_LEVEL) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "KeAcquireSpinLockAtDpcLevel(%p) at IRQL %u",
                  static_cast<void*>(SpinLock), KeGetCurrentIrql());
    ksim::VerifierBugCheck("IRQL_NOT_DISPATCH_LEVEL", detail);
  }
  ksim::AcquireSpinLockRaw(SpinLock, "spin lock");
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock) {
  if (KeGetCurrentIrql() != DISPATCH_LEVEL) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "KeReleaseSpinLockFromDpcLevel(%p) at IRQL %u",
                  static_cast<void*>(SpinLock), KeGetCurrentIrql());
    ksim::VerifierBugCheck("SPIN_LOCK_RELEASED_AT_WRONG_IRQL", detail);
  }
  ksim::ReleaseSpinLockRaw(SpinLock);
}
