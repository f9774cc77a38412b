// Test hooks that end the process at chosen points of a journal write, as a crash or a kill would.
//
// Armed with SetRegistryCrashPoint or with the environment variable KSIM_REGISTRY_CRASH read when
// a store opens: "mid-record:N" (the N-th record append writes half its bytes, then the process
// ends), "after-record:N" (ends just after the N-th append), "mid-compaction:N" (the N-th
// compaction writes half its new file) or "before-rename:N" (the N-th compaction's new file is
// complete and synced but not yet in place). Counting starts when the hook is armed; N is 1-based.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ksim {

enum class RegistryCrashPoint { kNone, kMidRecord, kAfterRecord, kMidCompaction, kBeforeRename };

// The exit status of a process ended by one of these hooks.
inline constexpr int kRegistryCrashExitCode = 86;
inline constexpr const char* kRegistryCrashEnvironmentVariable = "KSIM_REGISTRY_CRASH";

void SetRegistryCrashPoint(RegistryCrashPoint point, std::uint64_t nth);
// Arms the hook from "point:N"; false (hook unchanged) when the text does not parse.
bool ArmRegistryCrashPointFromText(std::string_view text);

// Called by the journal: whether this append or compaction is the one to crash in, and where.
// Each call counts one event of its kind.
RegistryCrashPoint CrashPointForNextAppend();
RegistryCrashPoint CrashPointForNextCompaction();
[[noreturn]] void EndProcessForInjectedCrash();

}  // namespace ksim
