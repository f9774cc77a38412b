// Verifier-style checks: a rule broken by the driver stops the machine loudly, naming the rule.
#pragma once

#include "platform/kernel/nt_types.h"

namespace ksim {

[[noreturn]] void VerifierBugCheck(const char* rule, const char* detail);

}  // namespace ksim

[[noreturn]] void KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR P1, ULONG_PTR P2, ULONG_PTR P3, ULONG_PTR P4);
