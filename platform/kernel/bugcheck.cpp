/*
 * Stops the process on a driver rule break or an explicit bug check: each call prints one line to
 * stderr, flushes it so it outlives the abort, then aborts. A null verifier detail prints as
 * empty.
 */
#include "platform/kernel/bugcheck.h"

#include <cstdio>
#include <cstdlib>

namespace ksim {

void VerifierBugCheck(const char* rule, const char* detail) {
  std::fprintf(stderr, "*** BUGCHECK DRIVER_VERIFIER_DETECTED_VIOLATION: %s: %s\n", rule, detail ? detail : "");
  std::fflush(stderr);
  std::abort();
}

}  // namespace ksim

void KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR P1, ULONG_PTR P2, ULONG_PTR P3, ULONG_PTR P4) {
  std::fprintf(stderr, "*** BUGCHECK 0x%08X (0x%zx, 0x%zx, 0x%zx, 0x%zx)\n", BugCheckCode, static_cast<size_t>(P1),
               static_cast<size_t>(P2), static_cast<size_t>(P3), static_cast<size_t>(P4));
  std::fflush(stderr);
  std::abort();
}
