/*
 * Keeps one atomic counter per kind of class driver object, raised by CountCreated and lowered by
 * CountDestroyed, and reports the kinds whose count is not zero. The counters are process-wide and
 * shared by all threads, so calls made from different threads still balance.
 */
#include "platform/ks/live_objects.h"

#include <array>
#include <atomic>
#include <sstream>

namespace ksim::ks {

namespace {

std::array<std::atomic<long>, static_cast<std::size_t>(LiveKind::kCount)> g_live{};

const char* KindName(LiveKind kind) {
  switch (kind) {
    case LiveKind::kDevice: return "devices";
    case LiveKind::kFilterFactory: return "filter factories";
    case LiveKind::kFilter: return "filters";
    case LiveKind::kPin: return "pins";
    case LiveKind::kStreamPointer: return "stream pointers";
    case LiveKind::kStreamRequest: return "stream requests";
    case LiveKind::kClock: return "clocks";
    // Reached for kCount or any value outside the named kinds.
    default: return "objects";
  }
}

}  // namespace

void CountCreated(LiveKind kind) { g_live[static_cast<std::size_t>(kind)].fetch_add(1); }
void CountDestroyed(LiveKind kind) { g_live[static_cast<std::size_t>(kind)].fetch_sub(1); }
std::size_t LiveCount(LiveKind kind) {
  return static_cast<std::size_t>(g_live[static_cast<std::size_t>(kind)].load());
}

std::string LiveObjectsReport() {
  std::ostringstream out;
  for (std::size_t i = 0; i < g_live.size(); ++i) {
    long n = g_live[i].load();
    // Negative counts are reported too. Two live pins give the line "kernel streaming: 2 pins
    // alive".
    if (n != 0) out << "kernel streaming: " << n << " " << KindName(static_cast<LiveKind>(i)) << " alive\n";
  }
  return out.str();
}

}  // namespace ksim::ks
