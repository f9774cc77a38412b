// Interrupt request levels, tracked per thread.
#pragma once

#include "platform/kernel/nt_types.h"

constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL LOW_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;
constexpr KIRQL PROFILE_LEVEL = 27;
constexpr KIRQL HIGH_LEVEL = 31;

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql);
void KeLowerIrql(KIRQL NewIrql);
KIRQL KeRaiseIrqlToDpcLevel();

namespace ksim {
// Checks that a blocking or pageable operation happens below DISPATCH_LEVEL.
void RequireBelowDispatch(const char* operation);
}  // namespace ksim
