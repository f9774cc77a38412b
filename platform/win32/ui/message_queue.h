// The user-interface thread's queue: posted messages, tasks from other threads, timers and hot
// keys, delivered on the machine clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/win32/windows.h"

namespace win32::ui {

class MessageQueue {
 public:
  static MessageQueue& Instance();

  void Post(const MSG& message);
  void PostTask(std::function<void()> task);

  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
  bool KillTimer(HWND hwnd, UINT_PTR id);
  bool RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk);
  bool UnregisterHotKey(HWND hwnd, int id);
  // The window of the hot key for this combination (MOD_NOREPEAT ignored), or null.
  bool FindHotKey(UINT modifiers, UINT vk, HWND* hwnd, int* id) const;
  // Drops the timers and hot keys of a window being destroyed.
  void ForgetWindow(HWND hwnd);

  bool PumpUntil(std::int64_t deadline, const std::function<bool()>& done);
  void PumpPending();

 private:
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    std::int64_t interval;
    std::int64_t due;
    TIMERPROC proc;
  };
  struct HotKey {
    HWND hwnd;
    int id;
    UINT modifiers;
    UINT vk;
  };

  // Delivers one item that is due now; false when there is none.
  bool DeliverOne();
  bool HasQueuedLocked() const;
  std::int64_t NextTimerDue() const;

  mutable std::mutex mutex_;  // guards the posted messages and tasks (other threads post)
  std::deque<MSG> posted_;
  std::deque<std::function<void()>> tasks_;
  // Timers and hot keys belong to the user-interface thread alone.
  std::vector<Timer> timers_;
  std::vector<HotKey> hot_keys_;
  UINT_PTR next_timer_id_ = 0x7FFF0001;
};

// Machine time in 100 ns units (0 when no machine runs).
std::int64_t MachineNow();

}  // namespace win32::ui
