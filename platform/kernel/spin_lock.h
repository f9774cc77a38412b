// Spin locks: real spinning on the lock word, with the verifier's level and ownership checks.
#pragma once

#include "platform/kernel/irql.h"
#include "platform/kernel/nt_types.h"

using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;

void KeInitializeSpinLock(PKSPIN_LOCK SpinLock);
KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK SpinLock);
#define KeAcquireSpinLock(SpinLock, OldIrql) (*(OldIrql) = KeAcquireSpinLockRaiseToDpc(SpinLock))
void KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock);

namespace ksim {
// Raw acquire/release for the interrupt lock (at device level); no level rules.
void AcquireSpinLockRaw(PKSPIN_LOCK lock, const char* kind);
void ReleaseSpinLockRaw(PKSPIN_LOCK lock);
}  // namespace ksim
