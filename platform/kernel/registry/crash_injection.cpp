/*
 * Holds one process-wide crash plan behind a mutex. Arming stores the point and its 1-based count
 * and zeroes both event counters. The journal's per-event calls then count appends and compactions
 * separately and report the armed point only on the matching event. With "after-record:3", the
 * third append call returns kAfterRecord and compaction calls never match. Every later append
 * returns kNone because its counter has passed nth.
 */
#include "platform/kernel/registry/crash_injection.h"

#include <unistd.h>

#include <charconv>
#include <mutex>

namespace ksim {

namespace {

struct CrashPlan {
  std::mutex mutex;
  RegistryCrashPoint point = RegistryCrashPoint::kNone;
  std::uint64_t nth = 0;
  std::uint64_t appends = 0;
  std::uint64_t compactions = 0;
};

CrashPlan& plan() {
  static CrashPlan instance;
  return instance;
}

bool IsAppendPoint(RegistryCrashPoint point) {
  return point == RegistryCrashPoint::kMidRecord || point == RegistryCrashPoint::kAfterRecord;
}

bool IsCompactionPoint(RegistryCrashPoint point) {
  return point == RegistryCrashPoint::kMidCompaction || point == RegistryCrashPoint::kBeforeRename;
}

}  // namespace

void SetRegistryCrashPoint(RegistryCrashPoint point, std::uint64_t nth) {
  std::lock_guard<std::mutex> lock(plan().mutex);
  plan().point = point;
  plan().nth = nth;
  plan().appends = 0;
  plan().compactions = 0;
}

// The name is everything before the first colon and the count is everything after it. The count
// must be a whole nonzero decimal, so "mid-record:0", "mid-record:" and "mid-record:2x" all fail,
// as does an unknown name. Only a full match arms the hook.
bool ArmRegistryCrashPointFromText(std::string_view text) {
  static constexpr std::pair<std::string_view, RegistryCrashPoint> kNames[] = {
      {"mid-record", RegistryCrashPoint::kMidRecord},
      {"after-record", RegistryCrashPoint::kAfterRecord},
      {"mid-compaction", RegistryCrashPoint::kMidCompaction},
      {"before-rename", RegistryCrashPoint::kBeforeRename},
  };
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = text.substr(0, colon);
  const std::string_view count = text.substr(colon + 1);
  std::uint64_t nth = 0;
  auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), nth);
  if (error != std::errc{} || end != count.data() + count.size() || nth == 0) return false;
  for (const auto& [known, point] : kNames) {
    if (name == known) {
      SetRegistryCrashPoint(point, nth);
      return true;
    }
  }
  return false;
}

RegistryCrashPoint CrashPointForNextAppend() {
  std::lock_guard<std::mutex> lock(plan().mutex);
  const std::uint64_t count = ++plan().appends;
  return IsAppendPoint(plan().point) && count == plan().nth ? plan().point : RegistryCrashPoint::kNone;
}

RegistryCrashPoint CrashPointForNextCompaction() {
  std::lock_guard<std::mutex> lock(plan().mutex);
  const std::uint64_t count = ++plan().compactions;
  return IsCompactionPoint(plan().point) && count == plan().nth ? plan().point : RegistryCrashPoint::kNone;
}

// _exit skips atexit handlers, static destructors and stdio flushing, so the process stops as
// abruptly as a kill would.
void EndProcessForInjectedCrash() { _exit(kRegistryCrashExitCode); }

}  // namespace ksim
