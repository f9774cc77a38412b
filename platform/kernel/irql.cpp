/*
 * Keeps a simulated IRQL for each thread and checks every change to it. KeRaiseIrql may only go up
 * or stay level, and KeLowerIrql may only go down or stay level; any other move raises a verifier
 * bug check. RequireBelowDispatch lets other services refuse to run at DISPATCH_LEVEL or above.
 */
#include "platform/kernel/irql.h"

#include <cstdio>

#include "platform/kernel/bugcheck.h"

namespace {
// Each thread starts at PASSIVE_LEVEL, and raising the level on one thread never changes it on
// another.
thread_local KIRQL t_irql = PASSIVE_LEVEL;
}

KIRQL KeGetCurrentIrql() { return t_irql; }

void KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql) {
  // Only a strictly lower target is rejected, so raising to the current level is allowed and still
  // reports the old level.
  if (NewIrql < t_irql) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "KeRaiseIrql to %u from the higher level %u", NewIrql, t_irql);
    ksim::VerifierBugCheck("IRQL_NOT_GREATER_OR_EQUAL", detail);
  }
  *OldIrql = t_irql;
  t_irql = NewIrql;
}

void KeLowerIrql(KIRQL NewIrql) {
  if (NewIrql > t_irql) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "KeLowerIrql to %u from the lower level %u", NewIrql, t_irql);
    ksim::VerifierBugCheck("IRQL_NOT_LESS_OR_EQUAL", detail);
  }
  t_irql = NewIrql;
}

KIRQL KeRaiseIrqlToDpcLevel() {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  return old;
}

namespace ksim {
void RequireBelowDispatch(const char* operation) {
  if (t_irql >= DISPATCH_LEVEL) {
    char detail[160];
    std::snprintf(detail, sizeof detail, "%s at IRQL %u (must be below DISPATCH_LEVEL)", operation, t_irql);
    VerifierBugCheck("IRQL_NOT_LESS_OR_EQUAL", detail);
  }
}
}  // namespace ksim
