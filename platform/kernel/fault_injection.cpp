/*
 * Keeps a countdown per service name under one mutex. FailServiceCall arms a service, and each
 * ShouldFail call decrements its count and reports true once it reaches zero, disarming it.
 */
#include "platform/kernel/fault_injection.h"

#include <map>
#include <mutex>

namespace ksim {

namespace {
std::mutex g_mutex;
std::map<std::string, std::uint64_t, std::less<>> g_countdown;  // service -> calls until failure
}  // namespace

void FailServiceCall(const std::string& service, std::uint64_t nth) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_countdown[service] = nth;
}

bool ShouldFail(const char* service) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_countdown.find(std::string_view(service));
  if (it == g_countdown.end()) return false;
  // With nth 3, calls 1 and 2 leave 2 and 1, and call 3 reaches 0 and fails.
  if (--it->second > 0) return false;
  g_countdown.erase(it);
  return true;
}

void ClearServiceFaults() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_countdown.clear();
}

}  // namespace ksim
