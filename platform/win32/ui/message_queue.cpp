/*
 * Keeps one shared queue for the Win32 user-interface calls. Other threads add messages and tasks
 * under a mutex and wake the machine clock, and the user-interface thread pumps them. DeliverOne
 * runs one item at a time in a fixed order: tasks first, then posted messages, then the earliest
 * due timer. PumpPending and PumpUntil loop over DeliverOne, and PumpUntil sleeps on the machine
 * clock until the next timer, the deadline or new queued work. The Win32 functions at the end
 * forward to the singleton, and Sleep and GetTickCount read the same clock.
 */
#include "platform/win32/ui/message_queue.h"

#include <algorithm>
#include <optional>

#include "platform/win32/ui/window_table.h"
#include "platform/win32/win32host.h"
#include "sim/machine.h"

namespace win32::ui {

namespace {

constexpr std::int64_t kTicksPerMs = sim::kTicksPerMillisecond;

// Returns null when no machine is current, so every caller must handle running without a clock.
sim::Clock* MachineClock() {
  sim::Machine* machine = sim::Machine::CurrentOrNull();
  return machine == nullptr ? nullptr : &machine->clock();
}

}  // namespace

// Time readers such as GetTickCount and SetTimer get 0 without a machine instead of failing.
std::int64_t MachineNow() {
  sim::Clock* clock = MachineClock();
  return clock == nullptr ? 0 : clock->Now();
}

MessageQueue& MessageQueue::Instance() {
  static MessageQueue queue;
  return queue;
}

// mutex_ is released before the clock lock is taken. PumpUntil's wait takes mutex_ while already
// holding the clock lock, so taking the two locks here in the opposite nested order could
// deadlock. The notify lets a pump blocked in WaitUntil re-check its ready predicate.
void MessageQueue::Post(const MSG& message) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(message);
  }
  if (sim::Clock* clock = MachineClock()) {
    std::lock_guard lock(clock->mutex());
    clock->NotifyLocked();
  }
}

// Same locking order as Post. Tasks run before posted messages in DeliverOne.
void MessageQueue::PostTask(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  if (sim::Clock* clock = MachineClock()) {
    std::lock_guard lock(clock->mutex());
    clock->NotifyLocked();
  }
}

// Returns 0 when hwnd names no live window. With a window, an existing (hwnd, id) timer is reset
// in place rather than duplicated. For example, SetTimer(w, 5, 100, nullptr) called twice leaves
// one timer due 100 ms after the second call. The result is id, or 1 when id is 0. Without a
// window, the id argument is ignored and each call makes a new timer.
UINT_PTR MessageQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (hwnd != nullptr && FindWindow(hwnd) == nullptr) return 0;
  if (hwnd == nullptr) id = next_timer_id_++;  // a window-less timer gets an id of its own
  // Windows raises intervals below USER_TIMER_MINIMUM to it and lowers those above the maximum.
  UINT interval = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  // due and interval are in machine ticks. For example, elapse 0 is raised to USER_TIMER_MINIMUM,
  // so due is now + USER_TIMER_MINIMUM * kTicksPerMs.
  std::int64_t due = MachineNow() + static_cast<std::int64_t>(interval) * kTicksPerMs;
  for (Timer& timer : timers_) {
    if (timer.hwnd == hwnd && timer.id == id) {
      timer = {hwnd, id, static_cast<std::int64_t>(interval) * kTicksPerMs, due, proc};
      return hwnd == nullptr ? id : (id == 0 ? 1 : id);
    }
  }
  timers_.push_back({hwnd, id, static_cast<std::int64_t>(interval) * kTicksPerMs, due, proc});
  return hwnd == nullptr ? id : (id == 0 ? 1 : id);
}

// Returns false when no timer matches, including after ForgetWindow has dropped a destroyed
// window's timers.
bool MessageQueue::KillTimer(HWND hwnd, UINT_PTR id) {
  auto removed = std::erase_if(timers_, [&](const Timer& timer) { return timer.hwnd == hwnd && timer.id == id; });
  return removed > 0;
}

// Rejects a combination already held by any window, ignoring MOD_NOREPEAT, and rejects a reused
// (hwnd, id) pair. For example, MOD_CONTROL|MOD_NOREPEAT with 'S' conflicts with an existing
// MOD_CONTROL 'S'. Because of this, FindHotKey can match at most one entry.
bool MessageQueue::RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
  UINT wanted = modifiers & ~static_cast<UINT>(MOD_NOREPEAT);
  for (const HotKey& key : hot_keys_) {
    if ((key.modifiers & ~static_cast<UINT>(MOD_NOREPEAT)) == wanted && key.vk == vk) return false;
    if (key.hwnd == hwnd && key.id == id) return false;
  }
  hot_keys_.push_back({hwnd, id, modifiers, vk});
  return true;
}

bool MessageQueue::UnregisterHotKey(HWND hwnd, int id) {
  return std::erase_if(hot_keys_, [&](const HotKey& key) { return key.hwnd == hwnd && key.id == id; }) > 0;
}

bool MessageQueue::FindHotKey(UINT modifiers, UINT vk, HWND* hwnd, int* id) const {
  UINT wanted = modifiers & ~static_cast<UINT>(MOD_NOREPEAT);
  for (const HotKey& key : hot_keys_) {
    if ((key.modifiers & ~static_cast<UINT>(MOD_NOREPEAT)) == wanted && key.vk == vk) {
      *hwnd = key.hwnd;
      *id = key.id;
      return true;
    }
  }
  return false;
}

// Called from DestroyTree after WM_DESTROY. Timers and hot keys are edited without the lock. Only
// posted_ is shared, so only that erase takes mutex_. Queued tasks are kept.
void MessageQueue::ForgetWindow(HWND hwnd) {
  std::erase_if(timers_, [&](const Timer& timer) { return timer.hwnd == hwnd; });
  std::erase_if(hot_keys_, [&](const HotKey& key) { return key.hwnd == hwnd; });
  std::lock_guard lock(mutex_);
  std::erase_if(posted_, [&](const MSG& message) { return message.hwnd == hwnd; });
}

// Caller must hold mutex_. PumpUntil calls it from inside the wait predicate.
bool MessageQueue::HasQueuedLocked() const { return !posted_.empty() || !tasks_.empty(); }

// kForever when there are no timers, so PumpUntil then wakes only for the deadline or queued work.
std::int64_t MessageQueue::NextTimerDue() const {
  std::int64_t next = sim::kForever;
  for (const Timer& timer : timers_) next = std::min(next, timer.due);
  return next;
}

// Tasks and messages are moved out under the lock and run after it is released. A task or window
// procedure can therefore post again without deadlocking on mutex_.
bool MessageQueue::DeliverOne() {
  std::function<void()> task;
  std::optional<MSG> message;
  {
    std::lock_guard lock(mutex_);
    if (!tasks_.empty()) {
      task = std::move(tasks_.front());
      tasks_.pop_front();
    } else if (!posted_.empty()) {
      message = posted_.front();
      posted_.pop_front();
    }
  }
  if (task) {
    task();
    return true;
  }
  if (message) {
    SendMessageW(message->hwnd, message->message, message->wParam, message->lParam);
    return true;
  }
  // Timers fire only when nothing else is queued, as WM_TIMER is made on demand.
  std::int64_t now = MachineNow();
  auto due = std::min_element(timers_.begin(), timers_.end(),
                              [](const Timer& a, const Timer& b) { return a.due < b.due; });
  // The earliest timer is used, so when several are due, one call fires only one of them.
  if (due == timers_.end() || due->due > now) return false;
  Timer timer = *due;
  // The next due time is counted from now, not from the old due time, so missed periods collapse.
  // For example, a timer with interval 100 and due 100, checked at 350, fires once and is next due
  // at 450. The timer is copied and rescheduled before the callback because the callback may set
  // or kill timers, which moves or erases elements of timers_.
  due->due = now + timer.interval;
  if (timer.proc != nullptr)
    timer.proc(timer.hwnd, WM_TIMER, timer.id, static_cast<DWORD>(now / kTicksPerMs));
  else
    SendMessageW(timer.hwnd, WM_TIMER, timer.id, 0);
  return true;
}

// Ends once nothing is queued and no timer is due. A fired timer is rescheduled at least
// USER_TIMER_MINIMUM later, so the loop ends unless callbacks keep queueing work.
void MessageQueue::PumpPending() {
  while (DeliverOne()) {
  }
}

// Returns true as soon as done holds. At the deadline, or at once when no machine runs and nothing
// is deliverable, it returns done's last answer, which is false when done is empty. Between items
// it sleeps on the clock until the earlier of the deadline and the next timer, or until queued
// work makes the predicate true.
bool MessageQueue::PumpUntil(std::int64_t deadline, const std::function<bool()>& done) {
  for (;;) {
    if (done && done()) return true;
    if (DeliverOne()) continue;
    sim::Clock* clock = MachineClock();
    if (clock == nullptr || clock->Now() >= deadline) return done && done();
    std::int64_t wake = std::min(deadline, NextTimerDue());
    std::unique_lock lock(clock->mutex());
    auto ready = [this] {
      std::lock_guard queue_lock(mutex_);
      return HasQueuedLocked();
    };
    clock->WaitUntil(lock, ready, wake, "user-interface message loop");
  }
}

}  // namespace win32::ui

using win32::ui::MessageQueue;

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  return MessageQueue::Instance().SetTimer(hWnd, nIDEvent, uElapse, lpTimerFunc);
}
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) { return MessageQueue::Instance().KillTimer(hWnd, uIDEvent); }

BOOL RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
  if (hWnd != nullptr && win32::ui::FindWindow(hWnd) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!MessageQueue::Instance().RegisterHotKey(hWnd, id, fsModifiers, vk)) {
    SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
    return FALSE;
  }
  return TRUE;
}
BOOL UnregisterHotKey(HWND hWnd, int id) { return MessageQueue::Instance().UnregisterHotKey(hWnd, id); }

// Zero or no machine returns at once. INFINITE maps to kForever. The predicate never holds, so
// only the deadline in machine time ends the wait.
void Sleep(DWORD dwMilliseconds) {
  sim::Machine* machine = sim::Machine::CurrentOrNull();
  if (machine == nullptr || dwMilliseconds == 0) return;
  sim::Clock& clock = machine->clock();
  std::unique_lock lock(clock.mutex());
  std::int64_t deadline = dwMilliseconds == INFINITE ? sim::kForever
                                                     : clock.Now() + static_cast<std::int64_t>(dwMilliseconds) * sim::kTicksPerMillisecond;
  clock.WaitUntil(lock, [] { return false; }, deadline, "Sleep");
}

// Truncates machine ticks to milliseconds and then to 32 bits. Without a machine this is 0.
DWORD GetTickCount() { return static_cast<DWORD>(win32::ui::MachineNow() / sim::kTicksPerMillisecond); }

namespace win32host {

void PostTask(std::function<void()> task) { MessageQueue::Instance().PostTask(std::move(task)); }
bool PumpMessagesUntil(std::int64_t deadline, const std::function<bool()>& done) {
  return MessageQueue::Instance().PumpUntil(deadline, done);
}
// done is left empty, so this pumps until machine time passes the deadline and ignores the result.
void PumpMessagesFor(DWORD milliseconds) {
  PumpMessagesUntil(win32::ui::MachineNow() + static_cast<std::int64_t>(milliseconds) * sim::kTicksPerMillisecond);
}
void PumpPendingMessages() { MessageQueue::Instance().PumpPending(); }
std::uint64_t ChangeCount() { return win32::ui::WindowTable::Instance().change_count(); }

}  // namespace win32host
