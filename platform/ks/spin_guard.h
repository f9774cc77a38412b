// Holds a kernel spin lock for a scope.
#pragma once

#include "platform/kernel/spin_lock.h"

namespace ksim::ks {

class SpinGuard {
 public:
  explicit SpinGuard(PKSPIN_LOCK lock) : lock_(lock), old_(KeAcquireSpinLockRaiseToDpc(lock)) {}
  ~SpinGuard() {
    if (held_) KeReleaseSpinLock(lock_, old_);
  }
  void Unlock() {
    KeReleaseSpinLock(lock_, old_);
    held_ = false;
  }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;

 private:
  PKSPIN_LOCK lock_;
  KIRQL old_;
  bool held_ = true;
};

}  // namespace ksim::ks
