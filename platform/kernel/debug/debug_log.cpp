/*
 * Collects printed bytes into lines, all in one process-wide State guarded by a mutex. Append
 * joins each print to the pending partial line and splits it at '\n'. Each complete line is
 * written to the mirror file and kept in a bounded deque. After the lock is released, the lines go
 * to a snapshot of the observers. Each observer Entry is shared between its Subscription handle,
 * the observer list and any delivery snapshot. Cancel clears the entry's flag, unlinks it, then
 * takes its calling lock to wait out a running call. WaitForLine is built from Observe and Lines.
 */
#include "platform/kernel/debug/debug_log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace ksim {

struct DebugLog::Subscription::Entry {
  explicit Entry(Observer fn) : observer(std::move(fn)) {}
  Observer observer;
  // Cleared by Cancel before the entry is unlinked, and checked before each line, so a delivery
  // working from an older snapshot stops at the next line.
  std::atomic<bool> active{true};
  // Held around each call: one call at a time, and Cancel waits for a running call. Recursive so
  // that an observer may print, or cancel itself, from inside its own call.
  std::recursive_mutex calling;
};

namespace {

using Entry = DebugLog::Subscription::Entry;

// The sink behind MirrorTo; owned_ separates a file this class opened from stderr, which Close
// never closes.
class Mirror {
 public:
  ~Mirror() { Close(); }

  bool Open(const std::string& path) {
    if (path.empty()) {
      Close();
      return true;
    }
    if (path == "-") {
      Close();
      file_ = stderr;
      return true;
    }
    // The new file is opened before the old one is closed, so a failed open leaves the current
    // mirror as it was; "ab" appends the bytes unchanged.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return false;
    Close();
    file_ = file;
    owned_ = true;
    return true;
  }

  void Write(const std::string& line) {
    if (file_ == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
  }
  // After each print, so that the file is complete when a bug check aborts the process.
  void Flush() {
    if (file_ != nullptr) std::fflush(file_);
  }

 private:
  void Close() {
    if (owned_) std::fclose(file_);
    file_ = nullptr;
    owned_ = false;
  }
  std::FILE* file_ = nullptr;
  bool owned_ = false;
};

struct State {
  State() {
    // Read once, when state() first builds the State; a bad path is reported and printing goes on
    // in memory only.
    if (const char* path = std::getenv("CAPDRV_DEBUG_LOG"); path != nullptr && !mirror.Open(path)) {
      std::fprintf(stderr, "CAPDRV_DEBUG_LOG: cannot open \"%s\" for appending; lines stay in memory only\n", path);
    }
  }

  std::mutex mutex;
  std::deque<std::string> lines;
  std::string pending;
  // Counts every stored line since Clear, so it keeps growing after the ring starts dropping.
  std::size_t line_count = 0;
  std::size_t dropped = 0;
  std::size_t capacity = DebugLog::kDefaultLineCapacity;
  Mirror mirror;
  std::vector<std::shared_ptr<Entry>> observers;
  // Read without the mutex by Append, so a print made while no one observes skips copying its
  // lines.
  std::atomic<bool> has_observers{false};
};

// Never destroyed: drivers may still print while static objects are torn down at exit.
State& state() {
  static State* instance = new State;
  return *instance;
}

// Caller holds the mutex. The line is mirrored before the trim, so the file gets every line; with
// capacity 3 and 3 stored lines, a fourth evicts the oldest: dropped 1, line_count 4.
void StoreLocked(State& s, std::string line) {
  s.mirror.Write(line);
  ++s.line_count;
  s.lines.push_back(std::move(line));
  while (s.lines.size() > s.capacity) {
    s.lines.pop_front();
    ++s.dropped;
  }
}

// Runs without the State mutex, so an observer may print (re-entering Append) or subscribe; the
// per-entry recursive lock keeps calls to one observer from overlapping.
void Deliver(const std::vector<std::shared_ptr<Entry>>& observers, const std::vector<std::string>& lines) {
  for (const auto& entry : observers) {
    std::lock_guard<std::recursive_mutex> calling(entry->calling);
    for (const auto& line : lines) {
      if (!entry->active.load(std::memory_order_acquire)) break;
      entry->observer(line);
    }
  }
}

}  // namespace

void DebugLog::Append(std::string_view bytes) {
  State& s = state();
  std::vector<std::shared_ptr<Entry>> observers;
  std::vector<std::string> completed;
  const bool observed = s.has_observers.load(std::memory_order_acquire);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Example: pending "ab", bytes "c\nd\ne". The first pass stores "abc", the second stores "d",
    // and "e" stays pending.
    for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(end + 1)) {
      std::string line = std::move(s.pending);
      // A moved-from string has an unspecified value, so it is cleared before later lines and the
      // tail are appended to it.
      s.pending.clear();
      line.append(bytes.substr(0, end));
      if (observed) completed.push_back(line);
      StoreLocked(s, std::move(line));
    }
    s.pending.append(bytes);
    s.mirror.Flush();
    // The observer list is copied under the lock, so delivery works on a stable snapshot while
    // others subscribe or cancel.
    if (!completed.empty()) observers = s.observers;
  }
  if (!completed.empty()) Deliver(observers, completed);
}

std::vector<std::string> DebugLog::Lines() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return {s.lines.begin(), s.lines.end()};
}

std::size_t DebugLog::LineCount() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.line_count;
}

std::string DebugLog::PendingText() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.pending;
}

void DebugLog::Clear() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.lines.clear();
  s.pending.clear();
  s.line_count = 0;
  s.dropped = 0;
}

void DebugLog::SetLineCapacity(std::size_t lines) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A capacity of 0 is raised to 1.
  s.capacity = std::max<std::size_t>(lines, 1);
  while (s.lines.size() > s.capacity) {
    s.lines.pop_front();
    ++s.dropped;
  }
}

std::size_t DebugLog::DroppedLines() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.dropped;
}

bool DebugLog::MirrorTo(const std::string& path) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Reopened under the mutex so no Write runs against a file being swapped.
  return s.mirror.Open(path);
}

DebugLog::Subscription DebugLog::Observe(Observer observer) {
  auto entry = std::make_shared<Entry>(std::move(observer));
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.observers.push_back(entry);
  // Release pairs with the acquire load in Append.
  s.has_observers.store(true, std::memory_order_release);
  return Subscription(std::move(entry));
}

DebugLog::Subscription& DebugLog::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    Cancel();
    entry_ = std::move(other.entry_);
  }
  return *this;
}

DebugLog::Subscription::~Subscription() { Cancel(); }

void DebugLog::Subscription::Cancel() {
  if (!entry_) return;
  entry_->active.store(false, std::memory_order_release);
  {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::erase(s.observers, entry_);
    // The flag drops back to false once the last observer is gone, restoring the cheap path in
    // Append.
    s.has_observers.store(!s.observers.empty(), std::memory_order_release);
  }
  {
    // Wait for a call running on another thread to return.
    std::lock_guard<std::recursive_mutex> calling(entry_->calling);
  }
  // Drops only this handle's reference; a delivery snapshot may still hold the entry, which its
  // flag keeps silent.
  entry_.reset();
}

std::optional<std::string> DebugLog::WaitForLine(const LinePredicate& matches,
                                                 std::chrono::milliseconds real_time_limit) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> found;
  } waiter;
  // Subscribed before the stored lines are searched, so no line falls between the two.
  Subscription subscription = Observe([&](std::string_view line) {
    if (!matches(line)) return;
    std::lock_guard<std::mutex> lock(waiter.mutex);
    // Only the first match is kept; later matches only wake the waiter again.
    if (!waiter.found) waiter.found.emplace(line);
    waiter.changed.notify_all();
  });
  // A stored match returns at once; the subscription's destructor then cancels the observer.
  for (std::string& line : Lines()) {
    if (matches(line)) return std::move(line);
  }
  std::unique_lock<std::mutex> lock(waiter.mutex);
  // The predicate covers spurious wakeups and a match made before the wait began.
  waiter.changed.wait_for(lock, real_time_limit, [&] { return waiter.found.has_value(); });
  std::optional<std::string> found = waiter.found;
  lock.unlock();
  // Cancelled after unlocking: Cancel waits for a running observer, and the observer takes
  // waiter.mutex, so holding it here could deadlock.
  subscription.Cancel();
  return found;
}

}  // namespace ksim
