/*
 * Records, for each pair of locks, the order in which they were taken, and raises a bug check when
 * two locks are later taken in the opposite order. Each thread keeps its own list of held locks.
 * The ordering pairs form one graph shared by all threads and guarded by a mutex. Acquired and
 * Released must bracket every lock use so the held lists stay accurate. ForgetRange drops the
 * pairs of locks whose memory was freed, so a new lock at a reused address starts with no history.
 */
#include "platform/kernel/lock_order.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/kernel/bugcheck.h"

namespace ksim::lock_order {

namespace {

struct Held {
  const void* lock;
  const char* kind;
};
// The locks this thread holds, oldest first, including repeated entries when one lock is taken
// again.
thread_local std::vector<Held> t_held;

struct Graph {
  std::mutex mutex;
  std::set<std::pair<std::uintptr_t, std::uintptr_t>> before;  // (first, second)
};

Graph& graph() {
  static Graph instance;
  return instance;
}

std::uintptr_t Key(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

void Acquired(const void* lock, const char* kind) {
  if (!t_held.empty()) {
    Graph& g = graph();
    std::lock_guard<std::mutex> guard(g.mutex);
    for (const Held& held : t_held) {
      // Taking a lock that is already held adds no ordering pair between the lock and itself.
      if (held.lock == lock) continue;
      // Example: if B was once taken while A was held, the pair (A, B) was stored. Taking A now
      // while holding B finds (A, B) and reports an inversion. Only direct pairs are checked, so A
      // before B and B before C does not make C then A an inversion.
      if (g.before.count({Key(lock), Key(held.lock)}) != 0) {
        char detail[200];
        std::snprintf(detail, sizeof detail,
                      "lock order inversion: %s %p acquired while holding %s %p, the opposite order was seen before",
                      kind, lock, held.kind, held.lock);
        VerifierBugCheck("LOCK_ORDER_INVERSION", detail);
      }
      g.before.insert({Key(held.lock), Key(lock)});
    }
  }
  t_held.push_back({lock, kind});
}

void Released(const void* lock) {
  auto it = std::find_if(t_held.rbegin(), t_held.rend(), [&](const Held& h) { return h.lock == lock; });
  // Removes only the most recent entry for this lock. std::next(it).base() turns the reverse
  // iterator into the matching forward one. Releasing a lock that was never recorded does nothing.
  if (it != t_held.rend()) t_held.erase(std::next(it).base());
}

bool IsHeld(const void* lock) {
  return std::any_of(t_held.begin(), t_held.end(), [&](const Held& h) { return h.lock == lock; });
}

std::size_t HeldCount() { return t_held.size(); }

void CheckNoneHeld(const char* when) {
  if (t_held.empty()) return;
  char detail[160];
  std::snprintf(detail, sizeof detail, "%s while holding %s %p", when, t_held.back().kind, t_held.back().lock);
  VerifierBugCheck("LOCK_HELD_AT_THREAD_EXIT", detail);
}

void ForgetRange(const void* start, std::size_t size) {
  Graph& g = graph();
  std::uintptr_t lo = Key(start);
  std::uintptr_t hi = lo + size;
  std::lock_guard<std::mutex> guard(g.mutex);
  for (auto it = g.before.begin(); it != g.before.end();) {
    // A pair is dropped when either of its locks lies in the half-open range [start, start +
    // size).
    bool inside = (it->first >= lo && it->first < hi) || (it->second >= lo && it->second < hi);
    it = inside ? g.before.erase(it) : std::next(it);
  }
}

}  // namespace ksim::lock_order
